#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kessaro_adapter/options/serializable.h"

namespace tvn::dao {
// Describes one entry of a file tree: "leaf", "size", "name", "lastModification", ...
using FileAttributeMap = std::map<std::u16string, std::u16string>;
} // namespace tvn::dao

namespace tvn::options {

// True when the map holds "leaf" and its value contains "true" anywhere.
bool isLeafAttributeSet(const dao::FileAttributeMap& attributes);

// A file test of a sync rule. Entries that are not leaves (folders) always pass.
class IFilter : public ISerializable {
public:
    virtual void setValue(const std::u16string& value) = 0;
    virtual std::string getType() const = 0;
    virtual std::u16string getValue() const = 0;
    virtual bool accept(const dao::FileAttributeMap& attributes) const = 0;
};

// A type name and a value text; the element's "type" attribute and its text.
class AbstractSimpleFilter : public IFilter {
public:
    void read(const TiXmlElement& element) override;
    void write(TiXmlElement& element) const override;
    void setValue(const std::u16string& value) override;
    std::string getType() const override;
    std::u16string getValue() const override;

protected:
    explicit AbstractSimpleFilter(const std::string& type);

private:
    std::string type;
    std::u16string value;
};

// "MAX_SIZE": a leaf passes when its size is strictly lower than the limit. A value of
// several numbers (merged filters) is tested by its first; a size or limit that is no
// number throws std::runtime_error "Invalid Size Filter".
class SmallerThanSizeFilter : public AbstractSimpleFilter {
public:
    SmallerThanSizeFilter();
    bool accept(const dao::FileAttributeMap& attributes) const override;
};

// "EXTENSION": a leaf passes when its extension (after the last dot, any case) is listed.
class IncludeExtensionFilter : public IFilter {
public:
    IncludeExtensionFilter() = default;
    explicit IncludeExtensionFilter(const std::u16string& extensions);

    void read(const TiXmlElement& element) override;
    void write(TiXmlElement& element) const override;
    // Splits at each of "-,;|*." and lower-cases the pieces.
    void setValue(const std::u16string& value) override;
    std::string getType() const override;
    // The extensions in byte order, joined with ",".
    std::u16string getValue() const override;
    bool accept(const dao::FileAttributeMap& attributes) const override;
    virtual std::vector<std::u16string> getExtensions() const;

private:
    std::set<std::string> extensions;
};

// "MAX_AGE": a leaf passes when it is at most that many days old by the local clock.
// Texts that are no numbers let the file pass; impossible dates throw the date library's
// range error.
class YoungerThanRelativeDateFilter : public AbstractSimpleFilter {
public:
    YoungerThanRelativeDateFilter();
    bool accept(const dao::FileAttributeMap& attributes) const override;
};

// "MIN_DATE": a leaf passes when it is dated on or after the value (YYYYMMDD).
class YoungerThanAbsoluteDateFilter : public AbstractSimpleFilter {
public:
    YoungerThanAbsoluteDateFilter();
    bool accept(const dao::FileAttributeMap& attributes) const override;
};

// Any type the engine does not know: passes everything and writes back what it read.
class UnknownFilter : public AbstractSimpleFilter {
public:
    UnknownFilter();
    bool accept(const dao::FileAttributeMap& attributes) const override;
};

class IFilterFactory {
public:
    virtual ~IFilterFactory() = default;
    // Never null: unknown names (compared exactly) give an UnknownFilter.
    virtual std::shared_ptr<IFilter> createFilter(const std::string& type) = 0;
};

class FilterFactory : public IFilterFactory {
public:
    std::shared_ptr<IFilter> createFilter(const std::string& type) override;
};

} // namespace tvn::options
