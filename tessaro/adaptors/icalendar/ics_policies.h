#pragma once

// The factories that turn a property or component name into an object of
// its typed class; names without one give the generic classes.

#include "tessaro/adaptors/icalendar/ics_line_items.h"

#include <memory>
#include <string>

class CICSPropertyPolicy {
public:
    static const CICSPropertyPolicy& GetInstance();
    virtual ~CICSPropertyPolicy() = default;
    virtual std::unique_ptr<CICSProperty> CreateNewProperty(const std::string& name) const;
};

class CICSComponentPolicy {
public:
    static const CICSComponentPolicy& GetInstance();
    std::unique_ptr<CICSComponent> CreateNewComponent(const std::string& name) const;
};
