#pragma once

#include <memory>
#include <vector>

#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/serializable.h"
#include "kessaro_adapter/options/targets.h"

namespace tvn::options {

// What one kind of backup takes: its folders and the filters every file must pass.
class SyncRule : public ISerializable {
public:
    enum Type { FILE = 0, MAILER = 1 };
    enum Location { LOCAL = 0, ONLINE = 1 };
    using FilterList = std::vector<std::shared_ptr<IFilter>>;

    // Starts with the factory's default folders, all as includes, and no filters.
    SyncRule(Type type, const std::shared_ptr<ITargetFactory>& targetFactory,
             const std::shared_ptr<IFilterFactory>& filterFactory, Location location);
    // Own targets, and filters cloned through the filter factory.
    SyncRule(const SyncRule& other);
    SyncRule& operator=(const SyncRule&) = delete;
    explicit SyncRule(const TiXmlElement& element);

    void read(const TiXmlElement& element) override;
    void write(TiXmlElement& element) const override;

    Type getType() const;
    void setType(Type type);
    Location getLocation() const;
    void setLocation(Location location);
    std::shared_ptr<TargetCollection> getTargets();
    std::shared_ptr<TargetCollection> getTargets() const;
    FilterList& getFilters();
    const FilterList& getFilters() const;
    // A filter of a type already present is merged into it: its value gets "," and the new
    // value appended, and the new filter is not kept.
    void setFilter(const std::shared_ptr<IFilter>& filter);

private:
    Type type;
    Location location;
    std::shared_ptr<TargetCollection> targets;
    FilterList filters;
    std::shared_ptr<IFilterFactory> filterFactory;
};

} // namespace tvn::options
