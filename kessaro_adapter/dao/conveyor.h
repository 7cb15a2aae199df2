#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "kessaro_adapter/dao/file_operator.h"

namespace tvn::dao {

class ConveyorCheckException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Moves one file's content from a source store to a target store: directly when both
// drivers copy directly, else through streams, verifying by SHA-256 when asked.
class Conveyor {
public:
    // Throws std::invalid_argument "Unsupported combination of drivers".
    Conveyor(std::shared_ptr<IOperator> source, std::shared_ptr<IOperator> target, bool check);
    virtual ~Conveyor() = default;
    virtual void copy(const std::u16string& sourcePath, const std::u16string& targetPath);
    std::shared_ptr<IOperator> getSource() const { return source; }
    std::shared_ptr<IOperator> getTarget() const { return target; }
    // True when the copy goes straight from file to file: it then makes the target and its
    // folder itself, whole or not at all.
    bool copiesDirectly() const;

private:
    void directCopy(drivers::IDriver& from, drivers::IDriver& to, const std::u16string& sourcePath,
                    const std::u16string& targetPath);
    void streamCopy(drivers::IDriver& from, drivers::IDriver& to, const std::u16string& sourcePath,
                    const std::u16string& targetPath);

    std::shared_ptr<IOperator> source;
    std::shared_ptr<IOperator> target;
    bool check;
};

// The wait before a copy is read back for verification, from
// "QUORVIN_FILEVERIFICATION_TIMING" (read once): 0 when unset, empty or not a number, and
// never more than a minute, so a mistyped value cannot hold a backup for hours.
unsigned int verificationDelayMilliseconds();
unsigned int parseVerificationDelay(const char* text);

} // namespace tvn::dao
