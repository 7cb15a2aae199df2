/*
 * Compares policies field by field and answers whether a rule refuses a file category or an e-mail
 * kind. The IsEqual of a policy builds on the comparisons of its parts, such as folder rules and
 * logging switches, so a difference in a nested part makes the whole unequal. The questions about
 * categories and kinds share one principle: what no rule refuses is granted.
 */
#include "tessaro/sync/policies.h"

#include "platform/win32/system_info.h"

#include <algorithm>

namespace tvnSync {

namespace {

// Order counts: the same rules in another sequence are unequal. Passing both ends makes lists of
// different lengths unequal too.
template <typename List> bool ListsEqual(const List& left, const List& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](const auto& a, const auto& b) { return a.IsEqual(b); });
}

// True for an empty list and for a key without rules. Where a key has several rules, one refusal
// is enough: category 3 once allowed and once refused gives false.
template <typename Rules, typename Key, typename Switch>
bool NoRuleSaysNo(const Rules& rules, Key key, Switch rule) {
    return std::none_of(rules.begin(), rules.end(),
                        [&](const auto& entry) { return key(entry) && !rule(entry); });
}

} // namespace

bool CLogs::IsEqual(const CLogs& other) const {
    return cSwitch1 == other.cSwitch1 && cSwitch2 == other.cSwitch2 && cSwitch3 == other.cSwitch3;
}

bool CLogging::IsEqual(const CLogs& other) const {
    if (!CLogs::IsEqual(other))
        return false;
    // A plain CLogs lacks the further switches, so it is unequal even when the first three agree.
    const auto* logging = dynamic_cast<const CLogging*>(&other);
    if (!logging)
        return false;
    return cSwitch4 == logging->cSwitch4 && cSwitch5 == logging->cSwitch5 &&
           cSwitch6 == logging->cSwitch6 && cSwitch7 == logging->cSwitch7 &&
           cSwitch8 == logging->cSwitch8 && cSwitch9 == logging->cSwitch9;
}

// Paths are compared as stored, so a path with a variable differs from its expanded form.
bool CConfigurableFolder::IsEqual(const CConfigurableFolder& other) const {
    return cPath == other.cPath && cCanSync == other.cCanSync && cShouldSync == other.cShouldSync &&
           cFolder.isAllTheSame(&other.cFolder);
}

std::u16string CConfigurableFolder::ExpandedPath() const {
    constexpr DWORD capacity = 1024;
    char16_t buffer[capacity] = {};
    const DWORD length = ExpandEnvironmentStringsW(cPath.c_str(), buffer, capacity);
    // The returned length counts the terminating null: 1024 still fits, a larger one means that
    // the buffer was too small, and 0 is a failure. In the last two cases the path is returned
    // unexpanded.
    if (length == 0 || length > capacity)
        return cPath;
    return std::u16string(buffer);
}

bool CFilePolicyGroup::IsEqual(const CFilePolicyGroup& other) const {
    return ListsEqual(cFolderRules, other.cFolderRules) && cCategoryRules == other.cCategoryRules;
}

bool CFilePolicyGroup::IsCategoryAllowed(int category) const {
    return NoRuleSaysNo(
        cCategoryRules, [&](const FileCategoryRule& rule) { return rule.cCategory == category; },
        [](const FileCategoryRule& rule) { return rule.cAllowed; });
}

bool CFilePolicyGroup::IsCategorySelected(int category) const {
    return NoRuleSaysNo(
        cCategoryRules, [&](const FileCategoryRule& rule) { return rule.cCategory == category; },
        [](const FileCategoryRule& rule) { return rule.cSelected; });
}

bool CFilePolicy::IsEqual(const CFilePolicy& other) const {
    return cEnabled == other.cEnabled && cGroup.IsEqual(other.cGroup) &&
           cLogging.IsEqual(other.cLogging);
}

bool CEmailPolicy::IsEqual(const CEmailPolicy& other) const {
    return ListsEqual(cFolderRules, other.cFolderRules) && cKindRules == other.cKindRules;
}

bool CEmailPolicy::CanSyncKind(int kind) const {
    return NoRuleSaysNo(
        cKindRules, [&](const EmailKindRule& rule) { return rule.cKind == kind; },
        [](const EmailKindRule& rule) { return rule.cCanSync; });
}

// Independent of CanSyncKind: a kind may be permitted there and still be refused here.
bool CEmailPolicy::ShouldSyncKind(int kind) const {
    return NoRuleSaysNo(
        cKindRules, [&](const EmailKindRule& rule) { return rule.cKind == kind; },
        [](const EmailKindRule& rule) { return rule.cShouldSync; });
}

bool CDesktopPolicy::IsEqual(const CDesktopPolicy& other) const {
    return cBookmarkBrowser == other.cBookmarkBrowser && cEnabled == other.cEnabled &&
           cBookmarkSyncOn == other.cBookmarkSyncOn &&
           cApplyAutoSecureBrowsing == other.cApplyAutoSecureBrowsing &&
           cSyncWallpaper == other.cSyncWallpaper &&
           cBookmarkChoiceAllowed == other.cBookmarkChoiceAllowed &&
           cFavoritesOnVisitingPcAllowed == other.cFavoritesOnVisitingPcAllowed &&
           cWallpaperChoiceAllowed == other.cWallpaperChoiceAllowed &&
           cLogging.IsEqual(other.cLogging);
}

} // namespace tvnSync
