// The storage web service as soapcpp2 reads it: written by hand since the service
// publishes no description of its own. The client proxy (and, for the tests' fake
// service, the server skeleton) is generated from this file at build time.
// Read by soapcpp2 only; never include it from C++.

//gsoap ns1 service name: StorageBinding
//gsoap ns1 service namespace: http://storage.ombrel.invalid/ws/ws-storage
//gsoap ns1 service style: rpc
//gsoap ns1 service encoding: literal
//gsoap ns1 schema namespace: http://storage.ombrel.invalid/ws/ws-storage
//gsoap ns1 schema elementForm: unqualified
//gsoap ns1 schema attributeForm: unqualified
// No service location: the proxy has no built-in endpoint and is always given one.

#include <vector>
// Tells soapcpp2 that std::vector is a container template, so that vector members are read and
// written as repeated elements.
template <class T> class std::vector;

// The part after the double underscore is the XML type's name and the prefix is its namespace, so
// these names decide what appears on the wire.
typedef long long xsd__long;
typedef int xsd__int;
// Dates become time_t, in whole seconds. One beyond January 2038 needs a time_t of 64 bits.
typedef time_t xsd__dateTime;

// soapcpp2 knows this shape by its pointer and size members and carries the bytes as base64 text.
// The id, type and options members let the runtime send the data as an attachment instead.
class xsd__base64Binary {
public:
    unsigned char* __ptr;
    int __size;
    char* id;
    char* type;
    char* options;
    // In this and the other classes, the runtime sets this member to the context that owns the
    // object. It is not part of the message.
    struct soap* soap;
};

// The text on the wire is the part after the last double underscore, such as AccessDenied. The
// constants must therefore keep the service's spelling exactly, including AccountNotDesactivated.
enum ns1__ErrorCode {
    ns1__ErrorCode__AccessDenied,
    ns1__ErrorCode__NotEnoughSpace,
    ns1__ErrorCode__StorageException,
    ns1__ErrorCode__OperationNotAllowed,
    ns1__ErrorCode__ParamNotWellFormed,
    ns1__ErrorCode__FolderNotFound,
    ns1__ErrorCode__FolderNameAlreadyExists,
    ns1__ErrorCode__FolderDestinationAlreadyContainFolder,
    ns1__ErrorCode__FolderNotInAccount,
    ns1__ErrorCode__FileNameAlreadyExists,
    ns1__ErrorCode__FileNotShared,
    ns1__ErrorCode__FileNotFound,
    ns1__ErrorCode__FileNotInAccount,
    ns1__ErrorCode__AccountNotFound,
    ns1__ErrorCode__AccountNotDeleted,
    ns1__ErrorCode__AccountNotSuspended,
    ns1__ErrorCode__AccountNotActivated,
    ns1__ErrorCode__AccountNotDesactivated,
    ns1__ErrorCode__AccountMaxSpaceNotModified,
    ns1__ErrorCode__AccountTempSpaceNotModified,
    ns1__ErrorCode__AccountCustomerIdNotModified,
    ns1__ErrorCode__ResourceNotFound,
    ns1__ErrorCode__MountpointNotFound,
    ns1__ErrorCode__QualityNotFound,
    ns1__ErrorCode__ClientNotFound,
    ns1__ErrorCode__ThumbnailNotAvailable,
    ns1__ErrorCode__SharingMissingPassword,
    ns1__ErrorCode__SharingWrongPassword
};

// A yes or no answer, held by pointer so that a missing Result can be told from false.
class ns1__StorageResult {
public:
    bool* ns1__Result 0;
    struct soap* soap;
};

// Base of ns1__Container, which adds the list of resources to these two figures.
class ns1__ContainerInfo {
public:
    // The at sign makes this an XML attribute, and the trailing 0 makes it optional. An attribute
    // that is absent leaves the pointer null, so readers must test it before use.
    @xsd__long* MaxSpace 0;
    @xsd__long* UsedSpace 0;
    struct soap* soap;
};

class ns1__ResourceInfo {
public:
    @std::string* Id 0;
    @std::string* Name 0;
    @xsd__long* Size 0;
    struct soap* soap;
};

class ns1__Container : public ns1__ContainerInfo {
public:
    // An empty vector stands both for no resources and for a reply that left the elements out.
    std::vector<ns1__ResourceInfo*> Resources 0;
};

// The description of a file without its content. It is the base of the file classes below, so a
// derived record can arrive where this one is declared.
class ns1__FileInfo {
public:
    @xsd__dateTime* Date 0;
    // File ids are text, unlike the number in ns1__FolderInfo.
    @std::string* Id 0;
    @std::string* Md5 0;
    @std::string* Type 0;
    @std::string* Name 0;
    // The one attribute here that is not a pointer. A record that leaves it out reads as false
    // when the runtime is not set to strict checking.
    @bool Shared 1;
    @xsd__long* Size 0;
    struct soap* soap;
};

class ns1__File : public ns1__FileInfo {
public:
    xsd__base64Binary* Content 0;
    std::string* file 0;
};

class ns1__FileExtended : public ns1__FileInfo {
public:
    @std::string* Path 0;
};

class ns1__ResourceExtended : public ns1__ResourceInfo {
public:
    std::vector<ns1__FileExtended*> FilesExtended 0;
};

// The detail of a service fault. Its two members carry the ns1 prefix because those elements are
// qualified on the wire, although the schema's default is unqualified.
class ns1__StorageError {
public:
    enum ns1__ErrorCode* ns1__Code 0;
    std::string* ns1__Message 0;
    struct soap* soap;
};

class ns1__FolderInfo {
public:
    // A number here, though the operations below take folder ids as strings, so callers turn it
    // into text before they send it back.
    @xsd__int* Id 0;
    @std::string* Name 0;
    @xsd__dateTime* Date 0;
    @xsd__long* Size 0;
    struct soap* soap;
};

// Adds the folder's content to its description. As it derives from ns1__FolderInfo, a reply
// declared with the base can hold a whole folder, told apart by its xsi:type.
class ns1__Folder : public ns1__FolderInfo {
public:
    std::vector<ns1__FileInfo*> Files 0;
    // Subfolders have the same class, so one reply can hold a tree of any depth.
    std::vector<ns1__Folder*> Folders 0;
};

// A resource has the same two lists as a folder, for the files and folders that lie directly in
// it.
class ns1__Resource : public ns1__ResourceInfo {
public:
    std::vector<ns1__FileInfo*> Files 0;
    std::vector<ns1__Folder*> Folders 0;
};

// In each operation the last parameter is the reply and the ones before it are the request, sent
// as elements named after them. The int result is the runtime's status, SOAP_OK on success.
int ns1__CopyFile(std::string account, std::string oat, std::string file, std::string folder, std::string newfilename, struct ns1__CopyFileResponse { ns1__FileInfo* FileInfo; }& response);
// The reply's member name is the XML element's name. It is Folder here and in the moves but
// FolderInfo in the create calls, so the two cannot be made alike.
int ns1__CopyFolder(std::string account, std::string oat, std::string folder, std::string folderparent, std::string newfoldername, struct ns1__CopyFolderResponse { ns1__FolderInfo* Folder; }& response);
int ns1__CopyTopFile(std::string account, std::string oat, std::string file, std::string resource, std::string newfilename, struct ns1__CopyTopFileResponse { ns1__FileInfo* FileInfo; }& response);
int ns1__CopyTopFolder(std::string account, std::string oat, std::string folder, std::string resource, std::string newfoldername, struct ns1__CopyTopFolderResponse { ns1__FolderInfo* Folder; }& response);
// The new name comes before the parent here, while CreateTopFolder takes the resource first. All
// are strings, so the compiler does not notice a swap.
int ns1__CreateFolder(std::string account, std::string oat, std::string foldername, std::string folderparent, struct ns1__CreateFolderResponse { ns1__FolderInfo* FolderInfo; }& response);
int ns1__CreateTopFolder(std::string account, std::string oat, std::string resource, std::string foldername, struct ns1__CreateTopFolderResponse { ns1__FolderInfo* FolderInfo; }& response);
// The reply is empty, so only the returned status tells success from failure.
int ns1__DeleteFile(std::string account, std::string oat, std::string file, struct ns1__DeleteFileResponse { }& response);
int ns1__DeleteFolder(std::string account, std::string oat, std::string folder, struct ns1__DeleteFolderResponse { }& response);
int ns1__EmptyResource(std::string account, std::string oat, std::string resource, struct ns1__EmptyResourceResponse { }& response);
int ns1__GetContainer(std::string account, std::string oat, struct ns1__GetContainerResponse { ns1__Container* Container; }& response);
int ns1__GetContainerInfo(std::string account, std::string oat, struct ns1__GetContainerInfoResponse { ns1__ContainerInfo* ContainerInfo; }& response);
int ns1__GetFile(std::string account, std::string oat, std::string file, struct ns1__GetFileResponse { ns1__File* File; }& response);
int ns1__GetFileInfo(std::string account, std::string oat, std::string file, struct ns1__GetFileInfoResponse { ns1__FileInfo* FileInfo; }& response);
// The flag asks for the content of subfolders as well as that of the folder itself.
int ns1__GetFolder(std::string account, std::string oat, std::string folder, bool recursive, struct ns1__GetFolderResponse { ns1__Folder* Folder; }& response);
int ns1__GetFolderInfo(std::string account, std::string oat, std::string folder, struct ns1__GetFolderInfoResponse { ns1__FolderInfo* FolderInfo; }& response);
int ns1__GetResource(std::string account, std::string oat, std::string resource, bool recursive, struct ns1__GetResourceResponse { ns1__Resource* Resource; }& response);
int ns1__GetResourceInfo(std::string account, std::string oat, std::string resource, struct ns1__GetResourceInfoResponse { ns1__ResourceInfo* ResourceInfo; }& response);
int ns1__GetSecureSharedFile(std::string account, std::string oat, std::string file, std::string password, std::string sharingCredential, struct ns1__GetSecureSharedFileResponse { ns1__File* File; }& response);
int ns1__GetSharedFile(std::string account, std::string oat, std::string file, struct ns1__GetSharedFileResponse { ns1__File* File; }& response);
int ns1__IsFileExistWithinFolder(std::string account, std::string oat, std::string filename, std::string folder, struct ns1__IsFileExistWithinFolderResponse { ns1__StorageResult* StorageResult; }& response);
int ns1__IsFileShared(std::string account, std::string oat, std::string file, struct ns1__IsFileSharedResponse { ns1__StorageResult* StorageResult; }& response);
// The target is a folder id. A move to the top level of a resource has its own operation,
// MoveTopFile, which takes the resource's id.
int ns1__MoveFile(std::string account, std::string oat, std::string file, std::string folder, struct ns1__MoveFileResponse { ns1__FileInfo* FileInfo; }& response);
// Declared with the base record, though the service may send a whole ns1__Folder in its place.
int ns1__MoveFolder(std::string account, std::string oat, std::string folder, std::string folderparent, struct ns1__MoveFolderResponse { ns1__FolderInfo* Folder; }& response);
int ns1__MoveTopFile(std::string account, std::string oat, std::string file, std::string resource, struct ns1__MoveTopFileResponse { ns1__FileInfo* FileInfo; }& response);
int ns1__MoveTopFolder(std::string account, std::string oat, std::string folder, std::string resource, struct ns1__MoveTopFolderResponse { ns1__FolderInfo* Folder; }& response);
// Carries the file's bytes inside the message, with their digest and length sent beside them as
// separate values.
int ns1__PutFile(std::string account, std::string oat, std::string folder, std::string filename, xsd__base64Binary file, std::string md5, xsd__long contentlength, bool force, struct ns1__PutFileResponse { ns1__FileInfo* FileInfo; }& response);
int ns1__PutTopFile(std::string account, std::string oat, std::string resource, std::string filename, xsd__base64Binary file, std::string md5, xsd__long contentlength, bool force, struct ns1__PutTopFileResponse { ns1__FileInfo* FileInfo; }& response);
// Returns no record, so a caller that needs the renamed file's details must ask for them or adjust
// its own copy.
int ns1__RenameFile(std::string account, std::string oat, std::string file, std::string filename, struct ns1__RenameFileResponse { }& response);
int ns1__RenameFolder(std::string account, std::string oat, std::string folder, std::string foldername, struct ns1__RenameFolderResponse { }& response);
int ns1__Search(std::string account, std::string oat, std::string item, struct ns1__SearchResponse { ns1__ResourceExtended* ResourceExtended; }& response);
int ns1__ShareFile(std::string account, std::string oat, std::string file, struct ns1__ShareFileResponse { ns1__FileInfo* FileInfo; }& response);
int ns1__UnshareFile(std::string account, std::string oat, std::string file, struct ns1__UnshareFileResponse { ns1__FileInfo* FileInfo; }& response);
