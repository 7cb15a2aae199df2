/*
 * Holds the type, location, targets and filters of one sync rule and converts them to and from a
 * "syncRule" element. Constructors set up the targets first, from a factory, another rule or
 * nothing, and read may then replace them. Filters are made by the filter factory, both when
 * reading and when copying, so a rule that does either needs a factory that knows its filter
 * types.
 */
#include "kessaro_adapter/options/sync_rule.h"

#include <tinyxml.h>

#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::options {

SyncRule::SyncRule(Type type, const std::shared_ptr<ITargetFactory>& targetFactory,
                   const std::shared_ptr<IFilterFactory>& filterFactory, Location location)
    : type(type), location(location), targets(std::make_shared<TargetCollection>()),
      filterFactory(filterFactory) {
    // A rule without a target factory is allowed and starts with no targets.
    if (!targetFactory)
        return;
    for (const Target& target : targetFactory->getDefaultTargets())
        targets->addInclude(target.getPath());
}

SyncRule::SyncRule(const SyncRule& other)
    : ISerializable(other), type(other.type), location(other.location),
      targets(std::make_shared<TargetCollection>(*other.targets)),
      filterFactory(other.filterFactory) {
    // Filters are cloned by type and value through the factory, as IFilter is used here only
    // through its interface. The factory is already set by the initialiser list at this point.
    for (const std::shared_ptr<IFilter>& source : other.filters) {
        std::shared_ptr<IFilter> copy = filterFactory->createFilter(source->getType());
        copy->setValue(source->getValue());
        filters.push_back(copy);
    }
}

// With no target factory, an element without "targets" gives a rule without targets.
SyncRule::SyncRule(const TiXmlElement& element)
    : type(FILE), location(LOCAL), targets(std::make_shared<TargetCollection>()),
      filterFactory(std::make_shared<FilterFactory>()) {
    read(element);
}

// Type and location are trimmed but compared exactly: " MAILER" matches, while "mailer" silently
// becomes FILE.
void SyncRule::read(const TiXmlElement& element) {
    type = tools::readAttribute(&element, "type", "", true) == "MAILER" ? MAILER : FILE;
    location = tools::readAttribute(&element, "location", "LOCAL", true) == "ONLINE" ? ONLINE
                                                                                    : LOCAL;
    // Missing "targets" keep the current ones, such as the factory's folders, whereas the filters
    // are cleared in either case.
    if (const TiXmlElement* targetsElement = element.FirstChildElement("targets"))
        targets->read(*targetsElement);
    filters.clear();
    const TiXmlElement* filtersElement = element.FirstChildElement("filters");
    if (!filtersElement)
        return;
    for (const TiXmlElement* child = filtersElement->FirstChildElement("filter"); child;
         child = child->NextSiblingElement("filter")) {
        std::shared_ptr<IFilter> filter =
            filterFactory->createFilter(tools::readAttribute(child, "type", "", true));
        // A factory may return no filter for a type; that element is skipped and the rest are
        // still read.
        if (!filter)
            continue;
        filter->read(*child);
        filters.push_back(filter);
    }
}

void SyncRule::write(TiXmlElement& element) const {
    element.SetAttribute("type", type == MAILER ? "MAILER" : "FILE");
    element.SetAttribute("location", location == ONLINE ? "ONLINE" : "LOCAL");
    // InsertEndChild stores a copy, so each element must be filled before it is inserted. Both
    // lists are written even when empty.
    TiXmlElement targetsElement("targets");
    targets->write(targetsElement);
    element.InsertEndChild(targetsElement);
    TiXmlElement filtersElement("filters");
    for (const std::shared_ptr<IFilter>& filter : filters) {
        TiXmlElement filterElement("filter");
        filter->write(filterElement);
        filtersElement.InsertEndChild(filterElement);
    }
    element.InsertEndChild(filtersElement);
}

SyncRule::Type SyncRule::getType() const { return type; }
void SyncRule::setType(Type value) { type = value; }
SyncRule::Location SyncRule::getLocation() const { return location; }
void SyncRule::setLocation(Location value) { location = value; }
std::shared_ptr<TargetCollection> SyncRule::getTargets() { return targets; }
std::shared_ptr<TargetCollection> SyncRule::getTargets() const { return targets; }
SyncRule::FilterList& SyncRule::getFilters() { return filters; }
const SyncRule::FilterList& SyncRule::getFilters() const { return filters; }

void SyncRule::setFilter(const std::shared_ptr<IFilter>& filter) {
    for (const std::shared_ptr<IFilter>& existing : filters) {
        if (existing->getType() != filter->getType())
            continue;
        // The joined text goes through setValue, so the filter can put it in its own form:
        // "jpg,png" with "doc" ends as "doc,jpg,png" for an extension filter. This changes the
        // stored filter object itself, so others holding it see the new value.
        existing->setValue(existing->getValue() + u"," + filter->getValue());
        return;
    }
    // Keeps the caller's object, not a copy.
    filters.push_back(filter);
}

} // namespace tvn::options
