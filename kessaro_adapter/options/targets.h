#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kessaro_adapter/options/serializable.h"

namespace tvn::options {

// One included or excluded folder, in generic form ("/" separators), compared exactly.
class Target : public ISerializable {
public:
    Target(const std::u16string& path, bool include);

    // The element's text is the path; "include" is written only for an exclude.
    void read(const TiXmlElement& element) override;
    void write(TiXmlElement& element) const override;

    virtual void setPath(const std::u16string& path);
    virtual const std::u16string& getPath() const;
    virtual bool isInclude() const;
    virtual void setInclude(bool include);
    // The folder itself and everything below it; an empty target path covers everything.
    virtual bool covers(const std::u16string& path) const;

private:
    std::u16string path;
    bool include;
};

using TargetList = std::vector<std::shared_ptr<Target>>;

// The folders of a rule, kept sorted by path in descending order so that the first
// covering target is the deepest one, and without targets that repeat what their nearest
// covering ancestor already decides.
class TargetCollection : public ISerializable {
public:
    TargetCollection() = default;
    TargetCollection(const TargetCollection& other);
    TargetCollection& operator=(const TargetCollection&) = delete;

    void read(const TiXmlElement& element) override;
    // One "target" child per target, in ascending path order.
    void write(TiXmlElement& element) const override;

    virtual void clear();
    // The new target overrides every target at or below its folder.
    virtual void add(const Target& target);
    virtual void addInclude(const std::u16string& path);
    virtual void addExclude(const std::u16string& path);
    // Keeps what adding each path with addInclude, in any order, keeps, in one pass.
    virtual void addIncludes(const std::vector<std::u16string>& paths);
    virtual bool isIncluded(const std::u16string& path) const;
    // Whether an include (exclude) target lies strictly below the path.
    virtual bool hasIncludeBelow(const std::u16string& path) const;
    virtual bool hasExcludeBelow(const std::u16string& path) const;
    virtual const TargetList& getTargets() const;
    virtual TargetList getIncludes() const;
    virtual TargetList getExcludes() const;
    // The includes that no other include covers, in list order.
    virtual TargetList getOutermostIncludes() const;

    // How many target folders the matching has looked at so far: what a walk pays per
    // item, a few per folder level of the item and never one per target.
    std::uint64_t comparisons() const { return compared.load(std::memory_order_relaxed); }

private:
    void addWithoutNormalising(const Target& target);
    void normalise();
    bool hasBelow(const std::u16string& path, bool include) const;
    bool decide(const std::u16string& path) const;
    void index(const std::shared_ptr<Target>& target);
    void clearIndex();
    // Calls visit with every target that covers the path (the path's own folder and each of
    // its ancestors, looked up by folder).
    template <typename Visit> void forEachCovering(const std::u16string& path, Visit visit) const;

    TargetList targets;
    // Targets by their folder (the path without one closing "/"); the empty path, which
    // covers everything, apart.
    std::unordered_map<std::u16string, TargetList> byFolder;
    TargetList coverEverything;
    mutable std::atomic<std::uint64_t> compared{0};
};

// The folders a new rule starts with.
class ITargetFactory {
public:
    virtual ~ITargetFactory() = default;
    virtual std::vector<Target> getDefaultTargets() = 0;
};

class EmptyTargetfactory : public ITargetFactory {
public:
    std::vector<Target> getDefaultTargets() override;
};

class DummyTargets : public ITargetFactory {
public:
    std::vector<Target> getDefaultTargets() override;
};

} // namespace tvn::options
