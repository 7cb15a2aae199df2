/*
 * Keeps each profile in its own folder under one root and turns Profile objects into XML files and
 * back. createProfile and updateProfile both end in save, which prints the whole document and
 * replaces the file; loadProfile goes the other way through Profile::read. The list of names is a
 * cache governed by the stale flag: listProfiles rebuilds it, invalidate marks it old, and
 * deleteProfile and updateProfile look names up in it. Names become paths through
 * getProfileFolder, and isDirectChild rejects those that lead elsewhere before a profile file is
 * loaded or written.
 */
#include "kessaro_adapter/profiles/profile_dao.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <tinyxml.h>

#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/profiles/password_manager.h"
#include "kessaro_adapter/profiles/profile_info.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_attributes.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"
#include "platform/files/replacing_file.h"
#include "platform/text/xml_parse.h"

namespace tvn::app {

namespace {

using tools::FileSystemTools;
using tools::normalisedAbsolute;

// The four literals join into one comma-separated list, so each row but the last must end in a
// comma; without the first one, "text" and "cdr" would become "textcdr".
const std::u16string kDefaultExtensions =
    u"doc,dot,rtf,txt,pdf,docx,dotx,mht,htm,html,sdw,wpg,vor,odt,sxw,ott,stw,wpd,tex,text,"
    u"cdr,eps,ai,jpg,jpeg,bmp,gif,tif,tiff,raw,png,psp,psd,xcf,svg,"
    u"xls,xlt,xltx,xlsx,csv,qpw,sdc,ods,sxc,ots,stc,"
    u"ppt,pot,pptx,cmx,sdd,sda,odg,odp,sxi,otp,sti,pps,ppsx,shw";

// Looks at the entry itself without following a link, so a link whose target is gone still counts
// as existing. A failed lookup does not throw.
bool exists(const std::u16string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(tools::toNativePath(path), error));
}

bool hasForbiddenCharacter(const std::u16string& name) {
    return name.find_first_of(u":?*/\\<>\"|") != std::u16string::npos;
}

std::u16string trimmed(const std::u16string& text) {
    static const std::u16string kBlanks = u" \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::u16string::npos)
        return std::u16string();
    // For "  a b " first is 2 and the last non-blank is 4, so 3 characters, "a b", are taken;
    // blanks inside stay.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string printed(const Profile& profile) {
    TiXmlDocument document;
    document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", "yes"));
    TiXmlElement root("profile");
    // Profile::write leaves the version out, so it is set here on the root, where
    // Profile::readChecked looks for it.
    root.SetAttribute("version", std::to_string(profile.getVersion()));
    profile.write(root);
    document.InsertEndChild(root);
    TiXmlPrinter printer;
    document.Accept(&printer);
    return printer.Str();
}

std::string readWholeFile(const std::u16string& path) {
    std::ifstream file;
    // Set before open, so that a file that cannot be opened throws instead of reading as empty.
    file.exceptions(std::ios::failbit | std::ios::badbit);
    file.open(tools::toNativePath(path), std::ios::in | std::ios::binary);
    std::ostringstream content;
    // Copying from the buffer leaves the state of file alone, so reaching its end does not throw.
    // An empty file gives an empty text, which loadProfile then rejects for want of a profile
    // element.
    content << file.rdbuf();
    return content.str();
}

} // namespace

ProfileDao::ProfileDao(const std::u16string& root,
                       std::shared_ptr<options::ITargetFactory> targetFactory,
                       std::shared_ptr<options::IFilterFactory> filterFactory,
                       std::shared_ptr<options::IHostPropertiesFactory> hostPropertiesFactory)
    : root(root), targetFactory(std::move(targetFactory)),
      filterFactory(std::move(filterFactory)),
      hostPropertiesFactory(std::move(hostPropertiesFactory)) {
    // The member already holds the folder, so this compares the root with itself and returns; for
    // a root that does not exist std::filesystem::equivalent throws.
    setRootFolder(root);
}

std::vector<std::u16string> ProfileDao::listProfiles() {
    if (stale) {
        names.clear();
        for (const auto& entry :
             std::filesystem::directory_iterator(tools::toNativePath(root))) {
            std::error_code error;
            // With the error code an entry that cannot be examined is skipped instead of ending
            // the listing.
            if (!entry.is_directory(error))
                continue;
            const std::u16string name = tools::fromUtf8(entry.path().filename().string());
            // A folder without a profile file, such as one left by an unfinished creation, is not
            // listed.
            if (exists(getProfileFile(name)))
                names.push_back(name);
        }
        // Cleared last: if the directory walk throws, the cache stays stale and the next call
        // tries again.
        stale = false;
    }
    return names;
}

bool ProfileDao::createProfile(const std::u16string& givenName,
                               std::shared_ptr<PasswordManager> passwordManager) {
    if (givenName.empty() || hasForbiddenCharacter(givenName))
        throw std::invalid_argument("Bad profile name");
    // The tests above saw the untrimmed name. A name of blanks alone is empty from here on, skips
    // the folder steps and is refused by the Profile constructor.
    const std::u16string name = storedName(givenName);
    // "." and ".." pass the character test but would put the profile into the root or
    // its parent, and a later delete would remove that whole folder.
    if (!name.empty() && !isDirectChild(name))
        throw std::invalid_argument("Bad profile name");
    // Asks the disk, not the cached names, so a profile added since the last listing is found too.
    if (!name.empty() && exists(getProfileFile(name)))
        return false;
    if (!name.empty() && !exists(tools::joinPath(getProfileFolder(name), u"FILES"))) {
        try {
            FileSystemTools::createDirectories(normalisedAbsolute(getBackupFolder(name)));
            FileSystemTools::createHiddenDirectory(normalisedAbsolute(tools::joinPath(
                getProfileFolder(name), options::getPathProperty(u"APP_REVISIONS_PATH"))));
        } catch (const tools::FileException& e) {
            // Only a full disk ends the creation here, after the new folder is removed again.
            // Other file errors are passed over, and the save below decides whether the profile
            // can be made.
            if (e.getCode() == tools::kDiskFull) {
                FileSystemTools::remove(getProfileFolder(name));
                throw;
            }
        }
    }
    Profile profile(targetFactory, filterFactory, name, hostPropertiesFactory,
                    std::move(passwordManager));
    // Done before the save so that the first file already holds the default rule; the options are
    // shared, so the change reaches profile.
    resetDefaultSyncRule(profile.getOptions());
    if (!save(profile))
        throw std::runtime_error("Failed to save profile");
    // Added only after a successful save, so deleteProfile finds the profile without a new
    // listing. If the cache is stale, the next listing rebuilds the names from disk anyway.
    names.push_back(name);
    return true;
}

bool ProfileDao::deleteProfile(const std::u16string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw std::invalid_argument("Profile doesn't exist");
    // Marked before the removal, so that a removal that fails halfway also leads to a fresh
    // listing.
    invalidate();
    try {
        return FileSystemTools::remove(getProfileFolder(name));
    } catch (const tools::FileException& e) {
        throw std::runtime_error(e.what());
    }
}

Profile ProfileDao::loadProfile(const std::u16string& name) {
    const std::u16string file = getProfileFile(name);
    // The name is tested as a path first, so "..", for example, does not reach the file. The
    // cached names play no part here.
    if (!isDirectChild(name) || !exists(file))
        throw std::invalid_argument("Profile doesn't exist");
    removeLeftoversBeside(file);
    try {
        const std::string text = readWholeFile(file);
        TiXmlDocument document;
        const bool read = platform::ParseXml(document, text, TIXML_ENCODING_UNKNOWN, tools::maximumXmlNesting);
        const TiXmlNode* node = read ? document.FirstChild("profile") : nullptr;
        // FirstChild matches the value of any node, so a comment consisting of the word profile
        // could be returned; ToElement gives null for it.
        if (!node || !node->ToElement())
            throw std::runtime_error("no profile element");
        Profile profile(targetFactory, filterFactory, name, hostPropertiesFactory, nullptr);
        profile.read(*node->ToElement());
        return profile;
    } catch (const ProfileVersionMismatchException&) {
        // This type derives from std::runtime_error, so it needs its own handler ahead of the
        // general one, or callers could not tell an unsupported version from a damaged file.
        throw;
    } catch (const std::exception&) {
        throw std::runtime_error("Bad profile xml file");
    }
}

bool ProfileDao::updateProfile(const Profile& profile) {
    // Unlike deleteProfile, this refreshes a stale list before searching it.
    if (stale)
        listProfiles();
    if (std::find(names.begin(), names.end(), profile.getName()) == names.end())
        throw std::logic_error("Profile doesn't exist");
    // A changed password lives only in the manager until this point. Without a manager, as after
    // loadProfile, the controls already in the information are written back.
    if (const std::shared_ptr<PasswordManager> manager = profile.getPasswordManager()) {
        profile.getProfileInfo()->setControl(manager->getControl());
        profile.getProfileInfo()->setControlTest(manager->getControlTest());
    }
    return save(profile);
}

std::u16string ProfileDao::getProfileFolder(const std::u16string& name) {
    return normalisedAbsolute(tools::joinPath(root, name));
}

std::u16string ProfileDao::getBackupFolder(const std::u16string& name) {
    return tools::joinPath(getProfileFolder(name), options::getPathProperty(u"APP_BACKUP_PATH"));
}

void ProfileDao::setRootFolder(const std::u16string& folder) {
    // Another spelling of the same directory changes nothing and keeps the cache. The test must
    // come before the assignment, as it needs the old root.
    if (std::filesystem::equivalent(tools::toNativePath(folder), tools::toNativePath(root)))
        return;
    root = folder;
    if (!exists(root))
        FileSystemTools::createDirectories(root);
    invalidate();
}

bool ProfileDao::isAvailable(const std::u16string&) { return true; }

// The old names stay in the list until listProfiles runs, and deleteProfile still searches them
// meanwhile.
void ProfileDao::invalidate() { stale = true; }

// Lookups compare names exactly, so a profile created as " docs " must be loaded, updated and
// deleted as "docs".
std::u16string ProfileDao::storedName(const std::u16string& name) { return trimmed(name); }

// The new text takes the old file's place only once it is wholly on disk, so a full disk
// or a removed drive leaves the previous profile as it was.
bool ProfileDao::save(const Profile& profile) {
    dbg::CallTracer tracer("tvn::app::ProfileDao::save");
    try {
        // The whole text is made before the disk is touched, so an error while printing leaves the
        // old file alone.
        const std::string text = printed(profile);
        // The name can come from the XML of a loaded file rather than from its folder, so it is
        // tested again before it becomes a path.
        if (!isDirectChild(profile.getName()))
            throw std::invalid_argument("Profile outside the root");
        const std::u16string file = getProfileFile(profile.getName());
        const std::string nativeFile = tools::toNativePath(file);
        removeLeftoversBeside(file);
        // A read-only mark on the old file could make the replacement fail.
        if (exists(file))
            tools::attributes::setReadOnly(nativeFile, false);
        if (platform::ReplaceFileContents(nativeFile, text) != platform::ReplacingFile::Outcome::Done)
            throw tools::FileException("Failed to write file", file, tools::kInputOutputFailure);
        // Set after each replacement, because the new file has taken the place of the one that was
        // hidden.
        FileSystemTools::setHidden(file);
        return true;
    } catch (const std::exception&) {
        dbg::startLogLine("exception in ProfileDao::save");
        // Each standard exception above ends as false: createProfile turns that into an exception,
        // updateProfile returns it.
        return false;
    }
}

// A save killed midway leaves its temporary file; the primitive sweeps a folder once per
// process only, and a running program saves and loads its profile many times.
void ProfileDao::removeLeftoversBeside(const std::u16string& file) {
    platform::RemoveLeftoversBeside(tools::toNativePath(file));
}

std::u16string ProfileDao::getProfileFile(const std::u16string& name) {
    return normalisedAbsolute(
        tools::joinPath(getProfileFolder(name), options::getPathProperty(u"APP_OPTIONS_PATH")));
}

std::shared_ptr<options::SyncRule>
ProfileDao::resetDefaultSyncRule(std::shared_ptr<options::Options> options) {
    return applyDefaultLocalRule(std::move(options));
}

std::shared_ptr<options::SyncRule>
applyDefaultLocalRule(const std::shared_ptr<options::Options>& options) {
    std::shared_ptr<options::SyncRule> rule =
        options->getOrCreateSyncRule(options::SyncRule::FILE, options::SyncRule::LOCAL);
    // Clearing first makes repeated calls end with the same single filter, whatever the rule held
    // before.
    rule->getFilters().clear();
    rule->getFilters().push_back(std::make_shared<options::IncludeExtensionFilter>(kDefaultExtensions));
    return rule;
}

bool ProfileDao::isDirectChild(const std::u16string& name) {
    const std::u16string folder = getProfileFolder(name);
    // Both tests are needed. For ".." the parent is not the root; "a/../b" normalises to a child
    // of the root, but its last element "b" is not the name given.
    return tools::parentPath(folder) == normalisedAbsolute(root) &&
           tools::lastElement(folder) == name;
}

} // namespace tvn::app
