#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kessaro_adapter/dao/file_dao.h"

namespace tvn::app {

// The engine application: one per process. It keeps the data-access objects of the
// current profile by DAO id, where events and actions look them up.
class Application {
public:
    // Creates the instance on first use; safe from any thread.
    static Application& getInstance();
    static bool hasInstance();
    // Destroys the instance; the next getInstance makes a new one.
    static void destroyInstance();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    virtual ~Application();

    // The DAO registered under exactly that id, or none.
    std::shared_ptr<filedao::IFileDao> getDaoById(const dao::DaoId& id) const;
    // Replaces a DAO of the same id; throws std::invalid_argument for an id with a colon.
    void addDao(const std::shared_ptr<filedao::IFileDao>& dao);

protected:
    Application();

private:
    // Read by events on action threads while the host's thread changes it.
    mutable std::mutex daoLock;
    std::map<dao::DaoId, std::shared_ptr<filedao::IFileDao>> daos_;
};

} // namespace tvn::app
