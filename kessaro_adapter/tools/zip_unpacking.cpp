/*
 * Unpacks a zip archive with minizip into a staging folder named .tmp inside the target folder,
 * and moves the staged items into the target after the last entry has passed its checks. Entries
 * are handled one at a time: the name is checked, the file or folder is created, then the data is
 * copied and compared with the declared size and checksum. One byte budget, read from the
 * process-wide limit at the start of a call, is used up across the entries. A bad entry removes
 * the staging folder and throws before any item is moved, so earlier files in the target keep
 * their content.
 */
#include "kessaro_adapter/tools/zip_unpacking.h"

#include <unzip.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_folder.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::tools {

namespace {

constexpr size_t kNameBufferSize = 1024;
constexpr size_t kCopyBufferSize = 64 * 1024;
constexpr const char* kDataError = "Error while unzipping downloaded file";

// Atomic because the setter and a starting unpacking may run on different threads. The default of
// 4 << 30 is 4294967296 bytes.
std::atomic<std::uint64_t> unzippedLimit{defaultMaximumUnzippedBytes};

// Closes the archive (and its current entry) on every way out.
class Archive {
public:
    explicit Archive(const std::string& path) : handle(unzOpen64(path.c_str())) {}
    // A failed open leaves the handle null, and then there is nothing to close. The result of
    // closing the entry is ignored here, since copyEntry has already closed an entry it copied
    // successfully.
    ~Archive() {
        if (handle == nullptr)
            return;
        unzCloseCurrentFile(handle);
        unzClose(handle);
    }
    // The handle has one owner; a copy would close it a second time.
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    unzFile get() const { return handle; }

private:
    unzFile handle;
};

// The reader refuses an archive without entries at opening; such an archive is its
// end record alone.
bool isEmptyArchive(const std::string& nativePath) {
    std::ifstream file(nativePath, std::ios::binary);
    char signature[4] = {};
    file.read(signature, sizeof signature);
    // The buffer has no terminating zero, hence the explicit length. A file that is missing or
    // shorter than four bytes gives a smaller gcount and so does not count as an empty archive.
    return file.gcount() == 4 && std::string(signature, 4) == std::string("PK\x05\x06", 4);
}

bool isSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

// An entry name must stay inside the folder it is unpacked into: no absolute or drive
// path, no ".." element.
bool staysInside(const std::u16string& entryName) {
    if (entryName.empty() || isSeparator(entryName[0]) || !driveName(entryName).empty())
        return false;
    size_t start = 0;
    // Walks the elements between separators and compares each as a whole, so "a..b" passes while
    // "sub/../x" fails at its second element (start 4, end 6). With <= the empty element after a
    // trailing separator is visited too, where start equals the size, the last position compare
    // accepts.
    while (start <= entryName.size()) {
        size_t end = start;
        while (end < entryName.size() && !isSeparator(entryName[end]))
            ++end;
        if (entryName.compare(start, end - start, u"..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// Tells a folder entry by its trailing separator, of either kind.
bool isFolderEntry(const std::u16string& entryName) {
    return !entryName.empty() && isSeparator(entryName.back());
}

// Copies the current entry into the stream; false on a data error, a checksum mismatch, an
// entry shorter than its declared size (the reader checks the checksum only when that size
// was reached), more output than budget allows, or an output that cannot take the data.
bool copyEntry(unzFile archive, std::ofstream& output, bool folderEntry, std::uint64_t declared,
               std::uint64_t& budget) {
    std::vector<char> buffer(kCopyBufferSize);
    std::uint64_t copied = 0;
    for (;;) {
        const int count = unzReadCurrentFile(archive, buffer.data(),
                                             static_cast<unsigned>(buffer.size()));
        if (count < 0)
            return false;
        if (count == 0)
            break;
        // Checked before the subtraction, so the unsigned budget cannot wrap round and bytes
        // beyond it are not written. The budget is the caller's: what one entry uses is gone for
        // the next.
        if (static_cast<std::uint64_t>(count) > budget)
            return false;
        budget -= static_cast<std::uint64_t>(count);
        copied += static_cast<std::uint64_t>(count);
        // A folder entry has no open stream, so one that carries data fails here.
        if (!output.is_open() || !output.write(buffer.data(), count))
            return false;
    }
    if (copied != declared)
        return false;
    // Closing flushes buffered bytes, so a write error such as a full disk may show only now.
    if (output.is_open()) {
        output.close();
        if (output.fail())
            return false;
    } else if (!folderEntry) {
        // Reached with nothing copied: an empty file whose stream could not be opened is still a
        // failure, while a folder entry is fine without a stream.
        return false;
    }
    // minizip reports a checksum mismatch when the entry is closed, so this result belongs to the
    // check.
    return unzCloseCurrentFile(archive) == UNZ_OK;
}

// Logs a failed removal instead of throwing it, so a caller about to report a bad entry name still
// throws its own error.
void removeStaging(const std::u16string& staging) {
    try {
        FileSystemTools::remove(staging);
    } catch (const std::exception& error) {
        dbg::startLogLine("e.what()") << " = " << error.what();
    }
}

void moveStagedItems(const std::u16string& staging, const std::u16string& folder) {
    const std::vector<std::string> names =
        listNativeFolder(toNativePath(staging)).value_or(std::vector<std::string>());
    for (const std::string& nativeName : names) {
        const std::u16string name = fromUtf8(nativeName);
        // Each item keeps its name under the target; the first one that cannot be moved ends the
        // loop.
        if (!FileSystemTools::moveFile(joinPath(staging, name), joinPath(folder, name)))
            throw std::runtime_error(kDataError);
    }
}

} // namespace

void setMaximumUnzippedBytes(std::uint64_t bytes) {
    unzippedLimit = bytes;
}

std::uint64_t maximumUnzippedBytes() {
    return unzippedLimit;
}

// Returns the first entry's name as the archive spells it, with the trailing separator if it is a
// folder, such as "sub/".
std::u16string FileSystemTools::unzipZipFileWithNameInFolder(std::ofstream& downloadStream,
                                                             const std::u16string& archivePath,
                                                             const std::u16string& folder) {
    dbg::CallTracer tracer("tvn::tools::FileSystemTools::unzipZipFileWithNameInFolder");
    // Bytes still buffered in the download stream must reach the file before minizip reads it.
    if (downloadStream.is_open())
        downloadStream.close();
    const std::u16string staging = joinPath(folder, u".tmp");
    // Whatever an interrupted run left in staging would otherwise be moved into the target with
    // the new items.
    removeStaging(staging);

    std::u16string firstName;
    std::uint64_t budget = maximumUnzippedBytes();
    {
        // The enclosing block closes the archive before the staged items are moved.
        Archive archive(toNativePath(archivePath));
        if (archive.get() == nullptr) {
            if (isEmptyArchive(toNativePath(archivePath)))
                throw std::runtime_error("Can't find file in downloaded zipped file");
            throw std::runtime_error("Can't open downloaded zipped file");
        }
        if (unzGoToFirstFile(archive.get()) != UNZ_OK)
            throw std::runtime_error("Can't find file in downloaded zipped file");
        bool first = true;
        for (;;) {
            if (unzOpenCurrentFile(archive.get()) != UNZ_OK)
                throw std::runtime_error("Can't open file in downloaded zipped file");
            char nameBuffer[kNameBufferSize];
            unz_file_info64 info;
            // The name has to fit with room for a terminating zero: 1023 bytes are accepted, 1024
            // are not.
            if (unzGetCurrentFileInfo64(archive.get(), &info, nameBuffer, sizeof nameBuffer,
                                        nullptr, 0, nullptr, 0) != UNZ_OK ||
                info.size_filename >= kNameBufferSize) {
                throw std::runtime_error("Can't unzip downloaded file");
            }
            const std::u16string entryName = fromUtf8(std::string(nameBuffer, info.size_filename));
            // Checked before anything is created for this entry; entries staged before it are
            // dropped as well.
            if (!staysInside(entryName)) {
                removeStaging(staging);
                throw std::runtime_error("Can't unzip downloaded file");
            }
            if (first)
                firstName = entryName;
            first = false;
            createHiddenDirectory(staging);

            // A new stream for each entry, so that copyEntry can take a closed stream to mean a
            // folder entry or a failed open.
            std::ofstream output;
            bool copied = false;
            try {
                createUnzippedFileInFolder(output, entryName, staging);
                copied = copyEntry(archive.get(), output, isFolderEntry(entryName),
                                   info.uncompressed_size, budget);
            } catch (...) {
                // Given the staging folder, not the entry's own path, so the earlier entries go
                // too. If the removal fails, its FileException takes the place of the original
                // error.
                removeUnzippedFileInFolder(output, staging);
                throw;
            }
            if (!copied) {
                removeUnzippedFileInFolder(output, staging);
                throw std::runtime_error(kDataError);
            }

            const int next = unzGoToNextFile(archive.get());
            if (next == UNZ_END_OF_LIST_OF_FILE)
                break;
        }
    }

    // Reached only when the loop has met the end of the list, with each entry copied and checked.
    moveStagedItems(staging, folder);
    // The items are already in place, so a staging folder that cannot be removed does not turn the
    // call into a failure.
    try {
        remove(staging);
    } catch (const std::exception&) {
    }
    return firstName;
}

void FileSystemTools::createUnzippedFileInFolder(std::ofstream& stream,
                                                 const std::u16string& entryName,
                                                 const std::u16string& folder) {
    dbg::CallTracer tracer("tvn::tools::FileSystemTools::createUnzippedFileInFolder");
    // Repeated here because this method can also be called directly, without the unpacking loop.
    if (!staysInside(entryName))
        throw std::runtime_error("Can't unzip downloaded file");
    const std::u16string path = joinPath(folder, genericPath(entryName));
    // The stream stays closed for a folder entry.
    if (isFolderEntry(entryName)) {
        createDirectories(path);
        return;
    }
    // Archives need not list a folder before the files inside it.
    const std::u16string parent = parentPath(path);
    if (!parent.empty())
        createDirectories(parent);
    // A failed open does not throw; the stream just stays closed and copyEntry reports it.
    // Truncation lets a later entry of the same name replace the earlier one.
    stream.open(toNativePath(path), std::ios::out | std::ios::binary | std::ios::trunc);
}

void FileSystemTools::removeUnzippedFileInFolder(std::ofstream& stream,
                                                 const std::u16string& path) {
    dbg::CallTracer tracer("tvn::tools::FileSystemTools::removeUnzippedFileInFolder");
    try {
        // Windows does not delete a file that is still open through a stream, so the close comes
        // first.
        if (stream.is_open())
            stream.close();
        remove(path);
    } catch (const std::exception&) {
        throw FileException("Failed to remove file", path);
    }
}

} // namespace tvn::tools
