/*
 * Wraps one file driver in another so that a subclass can alter single operations and leave the
 * rest to the wrapped driver. The wrapped driver is held by shared ownership, and subclasses reach
 * it through a protected accessor. Since the wrapper is itself a file driver, it can stand
 * wherever one is expected, also around another wrapper.
 */
#pragma once

#include "kessaro_adapter/dao/file_driver.h"

namespace tvn::filedao {

// Hands every driver operation to the inner driver; subclasses change a few.
class FileDriverDecorator : public drivers::IFileDriver {
public:
    // The inner driver must not be null, because innerDriver() dereferences it without a check.
    explicit FileDriverDecorator(std::shared_ptr<drivers::IFileDriver> inner);

    std::shared_ptr<drivers::DriverCapabilities> getCapabilities() const override;
    void directCopy(const std::u16string& source, const std::u16string& target) override;
    std::shared_ptr<dao::IInputStream> openInputStream(const std::u16string& path) override;
    std::shared_ptr<dao::IOutputStream> openOutputStream(const std::u16string& path,
                                                         std::uint64_t expectedSize) override;
    void readWithStreamUser(const std::u16string& path,
                            const std::shared_ptr<dao::IInputStream>& stream) override;
    void writeWithStreamUser(const std::u16string& path,
                             const std::shared_ptr<dao::IOutputStream>& stream) override;
    // FileOperator::createFile decides by this answer whether to make an empty target first, so a
    // subclass that changes it also changes when createFile is called.
    bool find(const std::u16string& path) override;
    void interrupt() override;
    void clearInterrupt() override;
    std::string computeSha(const std::u16string& path) override;
    drivers::FileAttributes getFileInfo(const std::u16string& path) override;
    drivers::FileAttributes setFileInfo(const std::u16string& path,
                                        const drivers::FileAttributes& attributes) override;
    std::string computeMd5(const std::u16string& path) override;
    std::vector<drivers::LogicalDrive> getDriverInfo() override;
    bool isFolder(const std::u16string& path) override;
    std::vector<std::u16string> getChildren(const std::u16string& path) override;
    bool isEmpty(const std::u16string& path) override;
    bool isSamePath(const std::u16string& left, const std::u16string& right) override;
    bool exists(const std::u16string& path) override;
    void touchItem(const drivers::FileAttributes& attributes, const std::u16string& source,
                   const std::u16string& target) override;
    void getItemAttributes(const drivers::FileAttributes& attributes, const std::u16string& source,
                           const std::u16string& target) override;
    // FileOperator reads the source's attributes only when this returns true; on false, touchItem
    // and getItemAttributes receive default ones.
    bool takesSourceAttributes() const override;
    bool removeFile(const std::u16string& path) override;
    bool removeFolder(const std::u16string& path) override;
    void createFile(const std::u16string& path) override;
    void createFolder(const std::u16string& path) override;
    bool moveFile(const std::u16string& from, const std::u16string& to) override;
    bool moveFolder(const std::u16string& from, const std::u16string& to) override;
    std::shared_ptr<drivers::ITransaction> beginTransaction() override;

protected:
    // A const method can hand out a mutable driver because constness of a shared_ptr does not
    // extend to what it points to. The reference is valid only while this decorator, or another
    // owner, keeps the driver alive.
    drivers::IFileDriver& innerDriver() const { return *inner; }

private:
    std::shared_ptr<drivers::IFileDriver> inner;
};

} // namespace tvn::filedao
