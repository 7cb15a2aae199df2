#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kessaro_adapter/options/serializable.h"

namespace tvn::options {

// One key/value pair about the profile's main host: a "property" element whose "key"
// attribute is the key and whose text is the value.
class HostProperty : public ISerializable {
public:
    HostProperty(const std::string& key, const std::u16string& value);

    void read(const TiXmlElement& element) override;
    void write(TiXmlElement& element) const override;

    virtual void setValue(const std::u16string& value);
    virtual const std::u16string& getValue() const;
    virtual const std::string& getKey() const;

private:
    std::string key;
    std::u16string value;
};

// The "mainHost" section: pairs in insertion order, one per key.
class HostProperties : public ISerializable {
public:
    // A later "property" with a key already read replaces the value in place.
    void read(const TiXmlElement& element) override;
    void write(TiXmlElement& element) const override;

    virtual void clear();
    virtual void setProperty(const std::string& key, const std::u16string& value);
    // A shared empty value for a key that is not present.
    virtual const std::u16string& getProperty(const std::string& key) const;

private:
    std::vector<std::shared_ptr<HostProperty>> properties;
};

class IHostPropertiesFactory {
public:
    virtual ~IHostPropertiesFactory() = default;
    virtual std::shared_ptr<HostProperties> create() = 0;
};

// A new section holding "systemDiskId"; the disk lookup's FileException passes through.
class HostPropertiesFactory : public IHostPropertiesFactory {
public:
    std::shared_ptr<HostProperties> create() override;
};

} // namespace tvn::options
