/*
 * Declares constants, plain structs and a few constexpr helpers; nothing here allocates or frees.
 * A 32-bit tag keeps a property's type in its low word, and that type tells a reader which member
 * of _PV inside an SPropValue is in force. SPropValue is the common unit: rows and address entries
 * point to arrays of it, and restrictions carry one as the value to match. Lists end in a
 * one-element array that really runs on for the leading count, so sizeof gives room for one
 * element and not for the list. The structs hold bare pointers, so ownership is settled by the
 * calls that fill them.
 */
#pragma once

// The value shapes of the messaging interface: result codes, property types
// and tags, property values, rows, restrictions, sort orders, entry ids,
// address lists, named-property names, notifications and the flags the
// callers pass. Layouts follow the published messaging structures, so that
// an entry-id wrapper with a count and a byte pointer can stand for SBinary.
//
// Wide text is UTF-16 (WCHAR is char16_t). 8-bit text is Windows-1252.

#include "platform/win32/com_objects.h"
#include "platform/win32/time.h"

using SCODE = LONG;
using LPTSTR = WCHAR*; // callers cast 8-bit text to it when MAPI_UNICODE is not given
using LPCIID = const IID*;
using LPGUID = GUID*;
using LPUNKNOWN = IUnknown*;
using BOOKMARK = ULONG;

// ---- Result codes ---------------------------------------------------------

inline constexpr HRESULT MAPI_E_CALL_FAILED = E_FAIL;
// The general failures reuse COM's own codes, so a switch that lists both this name and
// E_OUTOFMEMORY has duplicate labels and does not compile.
inline constexpr HRESULT MAPI_E_NOT_ENOUGH_MEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT MAPI_E_INVALID_PARAMETER = E_INVALIDARG;
inline constexpr HRESULT MAPI_E_INTERFACE_NOT_SUPPORTED = E_NOINTERFACE;
inline constexpr HRESULT MAPI_E_NO_ACCESS = E_ACCESSDENIED;

// From here on the codes are written with the top bit set. 0x80040102 is too large for a signed
// 32-bit HRESULT, so the cast turns it into a negative number, which is what FAILED tests for.
inline constexpr HRESULT MAPI_E_NO_SUPPORT = static_cast<HRESULT>(0x80040102);
inline constexpr HRESULT MAPI_E_BAD_CHARWIDTH = static_cast<HRESULT>(0x80040103);
inline constexpr HRESULT MAPI_E_STRING_TOO_LONG = static_cast<HRESULT>(0x80040105);
inline constexpr HRESULT MAPI_E_UNKNOWN_FLAGS = static_cast<HRESULT>(0x80040106);
inline constexpr HRESULT MAPI_E_INVALID_ENTRYID = static_cast<HRESULT>(0x80040107);
inline constexpr HRESULT MAPI_E_INVALID_OBJECT = static_cast<HRESULT>(0x80040108);
inline constexpr HRESULT MAPI_E_OBJECT_CHANGED = static_cast<HRESULT>(0x80040109);
inline constexpr HRESULT MAPI_E_OBJECT_DELETED = static_cast<HRESULT>(0x8004010A);
inline constexpr HRESULT MAPI_E_BUSY = static_cast<HRESULT>(0x8004010B);
inline constexpr HRESULT MAPI_E_NOT_ENOUGH_DISK = static_cast<HRESULT>(0x8004010D);
inline constexpr HRESULT MAPI_E_NOT_ENOUGH_RESOURCES = static_cast<HRESULT>(0x8004010E);
inline constexpr HRESULT MAPI_E_NOT_FOUND = static_cast<HRESULT>(0x8004010F);
inline constexpr HRESULT MAPI_E_VERSION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT MAPI_E_LOGON_FAILED = static_cast<HRESULT>(0x80040111);
inline constexpr HRESULT MAPI_E_SESSION_LIMIT = static_cast<HRESULT>(0x80040112);
inline constexpr HRESULT MAPI_E_USER_CANCEL = static_cast<HRESULT>(0x80040113);
inline constexpr HRESULT MAPI_E_UNABLE_TO_ABORT = static_cast<HRESULT>(0x80040114);
inline constexpr HRESULT MAPI_E_NETWORK_ERROR = static_cast<HRESULT>(0x80040115);
inline constexpr HRESULT MAPI_E_DISK_ERROR = static_cast<HRESULT>(0x80040116);
inline constexpr HRESULT MAPI_E_TOO_COMPLEX = static_cast<HRESULT>(0x80040117);
inline constexpr HRESULT MAPI_E_BAD_COLUMN = static_cast<HRESULT>(0x80040118);
inline constexpr HRESULT MAPI_E_EXTENDED_ERROR = static_cast<HRESULT>(0x80040119);
inline constexpr HRESULT MAPI_E_COMPUTED = static_cast<HRESULT>(0x8004011A);
inline constexpr HRESULT MAPI_E_CORRUPT_DATA = static_cast<HRESULT>(0x8004011B);
inline constexpr HRESULT MAPI_E_UNCONFIGURED = static_cast<HRESULT>(0x8004011C);
inline constexpr HRESULT MAPI_E_FAILONEPROVIDER = static_cast<HRESULT>(0x8004011D);
inline constexpr HRESULT MAPI_E_END_OF_SESSION = static_cast<HRESULT>(0x80040200);
inline constexpr HRESULT MAPI_E_UNKNOWN_ENTRYID = static_cast<HRESULT>(0x80040201);
inline constexpr HRESULT MAPI_E_MISSING_REQUIRED_COLUMN = static_cast<HRESULT>(0x80040202);
inline constexpr HRESULT MAPI_E_BAD_VALUE = static_cast<HRESULT>(0x80040301);
inline constexpr HRESULT MAPI_E_INVALID_TYPE = static_cast<HRESULT>(0x80040302);
inline constexpr HRESULT MAPI_E_TYPE_NO_SUPPORT = static_cast<HRESULT>(0x80040303);
inline constexpr HRESULT MAPI_E_UNEXPECTED_TYPE = static_cast<HRESULT>(0x80040304);
inline constexpr HRESULT MAPI_E_TOO_BIG = static_cast<HRESULT>(0x80040305);
inline constexpr HRESULT MAPI_E_DECLINE_COPY = static_cast<HRESULT>(0x80040306);
inline constexpr HRESULT MAPI_E_UNEXPECTED_ID = static_cast<HRESULT>(0x80040307);
inline constexpr HRESULT MAPI_E_UNABLE_TO_COMPLETE = static_cast<HRESULT>(0x80040400);
inline constexpr HRESULT MAPI_E_TIMEOUT = static_cast<HRESULT>(0x80040401);
inline constexpr HRESULT MAPI_E_TABLE_EMPTY = static_cast<HRESULT>(0x80040402);
inline constexpr HRESULT MAPI_E_TABLE_TOO_BIG = static_cast<HRESULT>(0x80040403);
inline constexpr HRESULT MAPI_E_INVALID_BOOKMARK = static_cast<HRESULT>(0x80040405);
inline constexpr HRESULT MAPI_E_WAIT = static_cast<HRESULT>(0x80040500);
inline constexpr HRESULT MAPI_E_CANCEL = static_cast<HRESULT>(0x80040501);
inline constexpr HRESULT MAPI_E_NOT_ME = static_cast<HRESULT>(0x80040502);
inline constexpr HRESULT MAPI_E_CORRUPT_STORE = static_cast<HRESULT>(0x80040600);
inline constexpr HRESULT MAPI_E_NOT_IN_QUEUE = static_cast<HRESULT>(0x80040601);
inline constexpr HRESULT MAPI_E_NO_SUPPRESS = static_cast<HRESULT>(0x80040602);
inline constexpr HRESULT MAPI_E_COLLISION = static_cast<HRESULT>(0x80040604);
inline constexpr HRESULT MAPI_E_NOT_INITIALIZED = static_cast<HRESULT>(0x80040605);
inline constexpr HRESULT MAPI_E_NON_STANDARD = static_cast<HRESULT>(0x80040606);
inline constexpr HRESULT MAPI_E_NO_RECIPIENTS = static_cast<HRESULT>(0x80040607);
inline constexpr HRESULT MAPI_E_SUBMITTED = static_cast<HRESULT>(0x80040608);
inline constexpr HRESULT MAPI_E_HAS_FOLDERS = static_cast<HRESULT>(0x80040609);
inline constexpr HRESULT MAPI_E_HAS_MESSAGES = static_cast<HRESULT>(0x8004060A);
inline constexpr HRESULT MAPI_E_FOLDER_CYCLE = static_cast<HRESULT>(0x8004060B);
inline constexpr HRESULT MAPI_E_AMBIGUOUS_RECIP = static_cast<HRESULT>(0x80040700);

// Warnings leave the top bit clear, so SUCCEEDED accepts them. A caller that must notice
// MAPI_W_ERRORS_RETURNED or MAPI_W_PARTIAL_COMPLETION has to compare the result with S_OK or with
// the code itself.
inline constexpr HRESULT MAPI_W_NO_SERVICE = 0x00040203;
inline constexpr HRESULT MAPI_W_ERRORS_RETURNED = 0x00040380;
inline constexpr HRESULT MAPI_W_POSITION_CHANGED = 0x00040481;
inline constexpr HRESULT MAPI_W_APPROX_COUNT = 0x00040482;
inline constexpr HRESULT MAPI_W_PARTIAL_COMPLETION = 0x00040680;

// ---- Property types and tags ----------------------------------------------

inline constexpr ULONG PT_UNSPECIFIED = 0x0000;
inline constexpr ULONG PT_NULL = 0x0001;
inline constexpr ULONG PT_I2 = 0x0002;
inline constexpr ULONG PT_SHORT = PT_I2;
inline constexpr ULONG PT_LONG = 0x0003;
inline constexpr ULONG PT_I4 = PT_LONG;
inline constexpr ULONG PT_R4 = 0x0004;
inline constexpr ULONG PT_FLOAT = PT_R4;
inline constexpr ULONG PT_DOUBLE = 0x0005;
inline constexpr ULONG PT_R8 = PT_DOUBLE;
inline constexpr ULONG PT_CURRENCY = 0x0006;
inline constexpr ULONG PT_APPTIME = 0x0007;
// Marks a value that holds a result code in err in place of data, as a table row does for a column
// it cannot supply.
inline constexpr ULONG PT_ERROR = 0x000A;
inline constexpr ULONG PT_BOOLEAN = 0x000B;
inline constexpr ULONG PT_OBJECT = 0x000D;
inline constexpr ULONG PT_I8 = 0x0014;
inline constexpr ULONG PT_LONGLONG = PT_I8;
inline constexpr ULONG PT_STRING8 = 0x001E;
inline constexpr ULONG PT_UNICODE = 0x001F;
inline constexpr ULONG PT_SYSTIME = 0x0040;
inline constexpr ULONG PT_CLSID = 0x0048;
inline constexpr ULONG PT_BINARY = 0x0102;

// No single-value type above uses this bit, so type & MV_FLAG tells the two families apart and
// type & ~MV_FLAG gives the element type. PT_MV_UNICODE is 0x1000 | 0x001F = 0x101F.
inline constexpr ULONG MV_FLAG = 0x1000;
inline constexpr ULONG PT_MV_I2 = MV_FLAG | PT_I2;
inline constexpr ULONG PT_MV_LONG = MV_FLAG | PT_LONG;
inline constexpr ULONG PT_MV_R4 = MV_FLAG | PT_R4;
inline constexpr ULONG PT_MV_DOUBLE = MV_FLAG | PT_DOUBLE;
inline constexpr ULONG PT_MV_CURRENCY = MV_FLAG | PT_CURRENCY;
inline constexpr ULONG PT_MV_APPTIME = MV_FLAG | PT_APPTIME;
inline constexpr ULONG PT_MV_I8 = MV_FLAG | PT_I8;
inline constexpr ULONG PT_MV_STRING8 = MV_FLAG | PT_STRING8;
inline constexpr ULONG PT_MV_UNICODE = MV_FLAG | PT_UNICODE;
inline constexpr ULONG PT_MV_SYSTIME = MV_FLAG | PT_SYSTIME;
inline constexpr ULONG PT_MV_CLSID = MV_FLAG | PT_CLSID;
inline constexpr ULONG PT_MV_BINARY = MV_FLAG | PT_BINARY;

inline constexpr ULONG PROP_ID_NULL = 0;
inline constexpr ULONG PROP_ID_INVALID = 0xFFFF;

// Takes the type first, then the id, which goes into the high word: PROP_TAG(PT_UNICODE, 0x0037)
// is 0x0037001F. Neither argument is masked, so a type above 0xFFFF would alter the id.
constexpr ULONG PROP_TAG(ULONG type, ULONG id) {
    return (id << 16) | type;
}
constexpr ULONG PROP_TYPE(ULONG tag) {
    return tag & 0xFFFF;
}
// The shift works on an unsigned value, so ids from 0x8000 up come back intact: 0x8001001E gives
// 0x8001, with no sign bits filled in.
constexpr ULONG PROP_ID(ULONG tag) {
    return tag >> 16;
}
// Swaps the type and keeps the id, for instance to ask for the 8-bit form of a wide text property:
// 0x0037001F with PT_STRING8 becomes 0x0037001E. Only the tag changes; a value stored under it is
// not converted.
constexpr ULONG CHANGE_PROP_TYPE(ULONG tag, ULONG type) {
    return (tag & 0xFFFF0000u) | type;
}

// ---- Values ----------------------------------------------------------------

union CURRENCY {
    struct {
        ULONG Lo;
        LONG Hi;
    } s;
    // Overlays both halves as one number counted in ten-thousandths, as in COM's currency type, so
    // 1.50 is stored as 15000.
    LONGLONG int64;
};

// A counted run of bytes that it points to and does not own. There is no terminator, so the count
// is the only limit and zero bytes inside are ordinary content.
struct SBinary {
    ULONG cb;
    LPBYTE lpb;
};
using LPSBinary = SBinary*;

// First of the multi-value shapes. cValues counts elements, not bytes, and each of these structs
// begins with it, so the count can be read through any MV member of _PV before the element type is
// known.
struct SShortArray {
    ULONG cValues;
    short* lpi;
};
struct SLongArray {
    ULONG cValues;
    LONG* lpl;
};
struct SRealArray {
    ULONG cValues;
    float* lpflt;
};
struct SDoubleArray {
    ULONG cValues;
    double* lpdbl;
};
struct SCurrencyArray {
    ULONG cValues;
    CURRENCY* lpcur;
};
// Has the same layout as SDoubleArray; only the tag, PT_MV_APPTIME or PT_MV_DOUBLE, tells times
// from plain numbers.
struct SAppTimeArray {
    ULONG cValues;
    double* lpat;
};
struct SDateTimeArray {
    ULONG cValues;
    FILETIME* lpft;
};
// Two levels of pointers, since each SBinary has its own length and bytes. ENTRYLIST is this same
// type, with one SBinary per entry id.
struct SBinaryArray {
    ULONG cValues;
    SBinary* lpbin;
};
struct SLargeIntegerArray {
    ULONG cValues;
    LARGE_INTEGER* lpli;
};
// Each element points to its own NUL-terminated string; cValues counts strings, not characters.
struct SStringArray {
    ULONG cValues;
    LPSTR* lppszA;
};
struct SWStringArray {
    ULONG cValues;
    LPWSTR* lppszW;
};
struct SGuidArray {
    ULONG cValues;
    GUID* lpguid;
};

using ENTRYLIST = SBinaryArray;
using LPENTRYLIST = ENTRYLIST*;

// Nothing in the union says which member is set; the type half of the tag stored beside it does.
// Its largest members are a ULONG plus a pointer, so it takes 16 bytes with 64-bit pointers.
union _PV {
    short i;
    LONG l;
    ULONG ul;
    float flt;
    double dbl;
    // Sixteen bits wide, so storing it need not clear the rest of the union. Read this member and
    // test it against zero, not a wider one.
    unsigned short b;
    CURRENCY cur;
    double at;
    FILETIME ft;
    LPSTR lpszA;
    SBinary bin;
    LPWSTR lpszW;
    // Points to the GUID, unlike the currency and 64-bit integer members, which sit in the union
    // itself. The GUID must stay alive as long as the value is used.
    LPGUID lpguid;
    LARGE_INTEGER li;
    SShortArray MVi;
    SLongArray MVl;
    SRealArray MVflt;
    SDoubleArray MVdbl;
    SCurrencyArray MVcur;
    SAppTimeArray MVat;
    SDateTimeArray MVft;
    SBinaryArray MVbin;
    SStringArray MVszA;
    SWStringArray MVszW;
    SGuidArray MVguid;
    SLargeIntegerArray MVli;
    SCODE err;
    LONG x;
};

// dwAlignPad puts Value at offset 8, where its 8-byte members are aligned. With 64-bit pointers
// one value takes 4 + 4 + 16 = 24 bytes.
struct SPropValue {
    ULONG ulPropTag;
    ULONG dwAlignPad;
    _PV Value;
};
using LPSPropValue = SPropValue*;

// A tag list of any length: allocate CbNewSPropTagArray(n) bytes, or declare
// one with SizedSPropTagArray(n, name) and pass (LPSPropTagArray)&name.
struct SPropTagArray {
    ULONG cValues;
    ULONG aulPropTag[1];
};
using LPSPropTagArray = SPropTagArray*;

// Room for the count plus the tags: three tags take 4 * (3 + 1) = 16 bytes, and zero tags still
// leave room for cValues.
constexpr ULONG CbNewSPropTagArray(ULONG count) {
    return static_cast<ULONG>(sizeof(ULONG) * (count + 1));
}
// Declares a new struct type and a variable of it together, so count must be a constant of at
// least 1. cValues is left unset and has to be filled in before use. The cast to LPSPropTagArray
// works because the field order matches, so the two must change together.
#define SizedSPropTagArray(count, name)                                                       \
    struct _SPropTagArray_##name {                                                            \
        ULONG cValues;                                                                        \
        ULONG aulPropTag[count];                                                              \
    } name

// Names one property that failed in a call made on many: ulIndex is its place in the array the
// caller passed, and scode is the reason. The call as a whole can still have succeeded.
struct SPropProblem {
    ULONG ulIndex;
    ULONG ulPropTag;
    SCODE scode;
};
struct SPropProblemArray {
    ULONG cProblem;
    SPropProblem aProblem[1];
};
using LPSPropProblemArray = SPropProblemArray*;

// Laid out like ADRENTRY: a padding ULONG, the count, then the property pointer. This lets a row
// set and an address list be viewed as each other, so a change to one struct must be made to the
// other.
struct SRow {
    ULONG ulAdrEntryPad;
    ULONG cValues;
    // Each row points to its own array of values, which is why a row set is released with
    // FreeProws and not by freeing the outer block alone.
    LPSPropValue lpProps;
};
using LPSRow = SRow*;

struct SRowSet {
    ULONG cRows;
    SRow aRow[1];
};
using LPSRowSet = SRowSet*;

// offsetof includes the padding between cRows and the first row. With 64-bit pointers SRow is 16
// bytes and aRow starts at 8, so three rows need 8 + 48 = 56; adding sizeof(ULONG) instead would
// come out 4 short.
constexpr ULONG CbNewSRowSet(ULONG rows) {
    return static_cast<ULONG>(offsetof(SRowSet, aRow) + sizeof(SRow) * rows);
}

struct ADRENTRY {
    ULONG ulReserved1;
    ULONG cValues;
    LPSPropValue rgPropVals;
};
using LPADRENTRY = ADRENTRY*;

struct ADRLIST {
    ULONG cEntries;
    ADRENTRY aEntries[1];
};
using LPADRLIST = ADRLIST*;

// Same sum as CbNewSRowSet: with 64-bit pointers two entries take 8 + 32 = 40 bytes, and an empty
// list takes just the 8-byte head.
constexpr ULONG CbNewADRLIST(ULONG entries) {
    return static_cast<ULONG>(offsetof(ADRLIST, aEntries) + sizeof(ADRENTRY) * entries);
}

// A view of the start of an entry id, not its full size. The length is not stored inside, so a
// pointer to one has to travel with a byte count. Being made of bytes alone, it needs no alignment
// and can be laid over a plain byte buffer.
struct ENTRYID {
    BYTE abFlags[4];
    BYTE ab[1];
};
using LPENTRYID = ENTRYID*;

// The same 16 bytes as a GUID but with byte alignment, so it can be laid over an entry id at
// offset 4, right after the flags.
struct MAPIUID {
    BYTE ab[16];
};
using LPMAPIUID = MAPIUID*;

// ---- Sorting and restrictions ----------------------------------------------

inline constexpr ULONG TABLE_SORT_ASCEND = 0x0;
inline constexpr ULONG TABLE_SORT_DESCEND = 0x1;
inline constexpr ULONG TABLE_SORT_COMBINE = 0x2;

struct SSortOrder {
    ULONG ulPropTag;
    ULONG ulOrder;
};
// The first cCategories entries of aSort group the rows and the rest order them within the groups,
// so cCategories must not exceed cSorts. With cSorts 3 and cCategories 1, rows are grouped by
// aSort[0], then ordered by aSort[1] and aSort[2].
struct SSortOrderSet {
    ULONG cSorts;
    ULONG cCategories;
    ULONG cExpanded;
    SSortOrder aSort[1];
};
using LPSSortOrderSet = SSortOrderSet*;

// Works like SizedSPropTagArray, but leaves three counts for the caller to fill in. For two sort
// orders the struct takes 12 + 2 * 8 = 28 bytes.
#define SizedSSortOrderSet(count, name)                                                       \
    struct _SSortOrderSet_##name {                                                            \
        ULONG cSorts;                                                                         \
        ULONG cCategories;                                                                    \
        ULONG cExpanded;                                                                      \
        SSortOrder aSort[count];                                                              \
    } name

inline constexpr ULONG RES_AND = 0x0;
inline constexpr ULONG RES_OR = 0x1;
inline constexpr ULONG RES_NOT = 0x2;
inline constexpr ULONG RES_CONTENT = 0x3;
inline constexpr ULONG RES_PROPERTY = 0x4;
inline constexpr ULONG RES_COMPAREPROPS = 0x5;
inline constexpr ULONG RES_BITMASK = 0x6;
inline constexpr ULONG RES_SIZE = 0x7;
inline constexpr ULONG RES_EXIST = 0x8;
inline constexpr ULONG RES_SUBRESTRICTION = 0x9;

inline constexpr ULONG RELOP_LT = 0;
inline constexpr ULONG RELOP_LE = 1;
inline constexpr ULONG RELOP_GT = 2;
inline constexpr ULONG RELOP_GE = 3;
inline constexpr ULONG RELOP_EQ = 4;
inline constexpr ULONG RELOP_NE = 5;
inline constexpr ULONG RELOP_RE = 6;

inline constexpr ULONG BMR_EQZ = 0;
inline constexpr ULONG BMR_NEZ = 1;

// The low half picks one match mode and the high half adds modifiers: FL_PREFIX | FL_IGNORECASE is
// 0x10002. FL_FULLSTRING is zero, so it shows as the absence of the other two modes and cannot be
// found by a bit test.
inline constexpr ULONG FL_FULLSTRING = 0x00000;
inline constexpr ULONG FL_SUBSTRING = 0x00001;
inline constexpr ULONG FL_PREFIX = 0x00002;
inline constexpr ULONG FL_IGNORECASE = 0x10000;

// Declared ahead because the nodes below point to SRestriction, while SRestriction holds the nodes
// by value.
struct SRestriction;
using LPSRestriction = SRestriction*;

// lpRes is the first of cRes nodes laid out one after another, not an array of pointers, so
// children are reached as lpRes[0], lpRes[1] and so on.
struct SAndRestriction {
    ULONG cRes;
    LPSRestriction lpRes;
};
struct SOrRestriction {
    ULONG cRes;
    LPSRestriction lpRes;
};
// Takes a single child and so needs no count; the reserved ULONG fills the place where the AND and
// OR nodes keep theirs.
struct SNotRestriction {
    ULONG ulReserved;
    LPSRestriction lpRes;
};
// ulPropTag names the property to search, while lpProp carries the text or bytes to look for under
// a tag of its own.
struct SContentRestriction {
    ULONG ulFuzzyLevel;
    ULONG ulPropTag;
    LPSPropValue lpProp;
};
// The property is the left side of the comparison: RELOP_GE against a value of 5 accepts 5 and 6
// and rejects 4.
struct SPropertyRestriction {
    ULONG relop;
    ULONG ulPropTag;
    LPSPropValue lpProp;
};
struct SComparePropsRestriction {
    ULONG relop;
    ULONG ulPropTag1;
    ULONG ulPropTag2;
};
// The property is ANDed with ulMask and the result tested against zero. With ulMask MSGFLAG_READ
// (0x1), message flags of 0x11 give 1, so BMR_NEZ matches and BMR_EQZ does not.
struct SBitMaskRestriction {
    ULONG relBMR;
    ULONG ulPropTag;
    ULONG ulMask;
};
// Compares the number of bytes the property's value takes, not the value itself.
struct SSizeRestriction {
    ULONG relop;
    ULONG ulPropTag;
    ULONG cb;
};
// The reserved fields keep ulPropTag as the second ULONG, where the content, property, bit-mask
// and size nodes have it too.
struct SExistRestriction {
    ULONG ulReserved1;
    ULONG ulPropTag;
    ULONG ulReserved2;
};
// Applies lpRes to a message's recipients or attachments; ulSubObject is the tag that says which
// of the two.
struct SSubRestriction {
    ULONG ulSubObject;
    LPSRestriction lpRes;
};

// One node of a tree. The union keeps no record of which member is in force, so a walker has to
// choose by the RES_ value before following lpRes; through the wrong member, a tag could be taken
// for part of a pointer.
struct SRestriction {
    ULONG rt;
    union {
        SComparePropsRestriction resCompareProps;
        SAndRestriction resAnd;
        SOrRestriction resOr;
        SNotRestriction resNot;
        SContentRestriction resContent;
        SPropertyRestriction resProperty;
        SBitMaskRestriction resBitMask;
        SSizeRestriction resSize;
        SExistRestriction resExist;
        SSubRestriction resSub;
    } res;
};

// ---- Named properties -------------------------------------------------------

inline constexpr ULONG MNID_ID = 0;
inline constexpr ULONG MNID_STRING = 1;

// ulKind decides which half of Kind is valid: MNID_ID the number, MNID_STRING the name, which is
// wide text by its type. lpguid is a non-const pointer, so the constant property sets declared
// below need a copy or a cast.
struct MAPINAMEID {
    LPGUID lpguid;
    ULONG ulKind;
    union {
        LONG lID;
        LPWSTR lpwstrName;
    } Kind;
};
using LPMAPINAMEID = MAPINAMEID*;

// ---- Notifications ----------------------------------------------------------

inline constexpr ULONG fnevCriticalError = 0x00000001;
// One bit per event, so a caller asks for several with OR: fnevObjectCreated | fnevObjectDeleted
// is 0x0C.
inline constexpr ULONG fnevNewMail = 0x00000002;
inline constexpr ULONG fnevObjectCreated = 0x00000004;
inline constexpr ULONG fnevObjectDeleted = 0x00000008;
inline constexpr ULONG fnevObjectModified = 0x00000010;
inline constexpr ULONG fnevObjectMoved = 0x00000020;
inline constexpr ULONG fnevObjectCopied = 0x00000040;
inline constexpr ULONG fnevSearchComplete = 0x00000080;
inline constexpr ULONG fnevTableModified = 0x00000100;

struct NEWMAIL_NOTIFICATION {
    ULONG cbEntryID;
    LPENTRYID lpEntryID;
    ULONG cbParentID;
    LPENTRYID lpParentID;
    ULONG ulFlags;
    LPSTR lpszMessageClass;
    ULONG ulMessageFlags;
};

// The old ids tell where an object was before a move or copy. Each id is a length and a pointer,
// and the two must be read as a pair.
struct OBJECT_NOTIFICATION {
    ULONG cbEntryID;
    LPENTRYID lpEntryID;
    ULONG ulObjType;
    ULONG cbParentID;
    LPENTRYID lpParentID;
    ULONG cbOldID;
    LPENTRYID lpOldID;
    ULONG cbOldParentID;
    LPENTRYID lpOldParentID;
    LPSPropTagArray lpPropTagArray;
};

// ulEventType picks the union member: fnevNewMail goes with newmail and the object events with
// obj. The union has no member for table changes, so fnevTableModified has no details to read
// here. ulAlignPad puts the union at offset 8, aligned for its pointers.
struct NOTIFICATION {
    ULONG ulEventType;
    ULONG ulAlignPad;
    union {
        NEWMAIL_NOTIFICATION newmail;
        OBJECT_NOTIFICATION obj;
    } info;
};
using LPNOTIFICATION = NOTIFICATION*;

using NOTIFCALLBACK = LONG(LPVOID context, ULONG count, LPNOTIFICATION notifications);
using LPNOTIFCALLBACK = NOTIFCALLBACK*;

// ---- Object types -----------------------------------------------------------

inline constexpr ULONG MAPI_STORE = 0x1;
// These are running numbers, not bits: MAPI_FOLDER is 3, the same as MAPI_STORE | MAPI_ADDRBOOK,
// so object types are compared with ==.
inline constexpr ULONG MAPI_ADDRBOOK = 0x2;
inline constexpr ULONG MAPI_FOLDER = 0x3;
inline constexpr ULONG MAPI_ABCONT = 0x4;
inline constexpr ULONG MAPI_MESSAGE = 0x5;
inline constexpr ULONG MAPI_MAILUSER = 0x6;
inline constexpr ULONG MAPI_ATTACH = 0x7;
inline constexpr ULONG MAPI_DISTLIST = 0x8;
inline constexpr ULONG MAPI_PROFSECT = 0x9;
inline constexpr ULONG MAPI_STATUS = 0xA;
inline constexpr ULONG MAPI_SESSION = 0xB;

// ---- Flags ------------------------------------------------------------------

inline constexpr ULONG MAPI_UNICODE = 0x80000000;
// A bit gets its meaning from the call it is passed to. 0x1 is MAPI_MODIFY here but also
// MAPI_NO_STRINGS, MAPI_LOGON_UI and KEEP_OPEN_READONLY, so the compiler cannot catch a flag given
// to the wrong call.
inline constexpr ULONG MAPI_MODIFY = 0x00000001;
inline constexpr ULONG MAPI_ACCESS_MODIFY = 0x00000001;
inline constexpr ULONG MAPI_CREATE = 0x00000002;
inline constexpr ULONG MAPI_DEFERRED_ERRORS = 0x00000008;
inline constexpr ULONG MAPI_BEST_ACCESS = 0x00000010;
inline constexpr ULONG MAPI_ASSOCIATED = 0x00000040;
inline constexpr ULONG MAPI_NO_STRINGS = 0x00000001;
inline constexpr ULONG MAPI_NO_IDS = 0x00000002;

// Logon.
inline constexpr ULONG MAPI_LOGON_UI = 0x00000001;
inline constexpr ULONG MAPI_NEW_SESSION = 0x00000002;
inline constexpr ULONG MAPI_EXPLICIT_PROFILE = 0x00000010;
inline constexpr ULONG MAPI_EXTENDED = 0x00000020;
inline constexpr ULONG MAPI_USE_DEFAULT = 0x00000040;
inline constexpr ULONG MAPI_NO_MAIL = 0x00008000;

// Stores.
inline constexpr ULONG MDB_NO_DIALOG = 0x00000001;
inline constexpr ULONG MDB_WRITE = 0x00000004;
inline constexpr ULONG MDB_NO_MAIL = 0x00000080;
inline constexpr ULONG LOGOFF_NO_WAIT = 0x00000001;
inline constexpr ULONG LOGOFF_ORDERLY = 0x00000002;
inline constexpr ULONG LOGOFF_PURGE = 0x00000004;
inline constexpr ULONG LOGOFF_ABORT = 0x00000008;
inline constexpr ULONG LOGOFF_QUIET = 0x00000010;

// The STORE_ bits describe what a store supports and are read from it, unlike the MDB_ and LOGOFF_
// bits, which are passed in calls.
inline constexpr ULONG STORE_ENTRYID_UNIQUE = 0x00000001;
inline constexpr ULONG STORE_READONLY = 0x00000002;
inline constexpr ULONG STORE_SEARCH_OK = 0x00000004;
inline constexpr ULONG STORE_MODIFY_OK = 0x00000008;
inline constexpr ULONG STORE_CREATE_OK = 0x00000010;
inline constexpr ULONG STORE_ATTACH_OK = 0x00000020;
inline constexpr ULONG STORE_OLE_OK = 0x00000040;
inline constexpr ULONG STORE_SUBMIT_OK = 0x00000080;
inline constexpr ULONG STORE_NOTIFY_OK = 0x00000100;
inline constexpr ULONG STORE_MV_PROPS_OK = 0x00000200;
inline constexpr ULONG STORE_CATEGORIZE_OK = 0x00000400;
inline constexpr ULONG STORE_RTF_OK = 0x00000800;
inline constexpr ULONG STORE_RESTRICTION_OK = 0x00001000;
inline constexpr ULONG STORE_SORT_OK = 0x00002000;
inline constexpr ULONG STORE_PUBLIC_FOLDERS = 0x00004000;
inline constexpr ULONG STORE_UNCOMPRESSED_RTF = 0x00008000;
inline constexpr ULONG STORE_HTML_OK = 0x00010000;
inline constexpr ULONG STORE_ANSI_OK = 0x00020000;
inline constexpr ULONG STORE_UNICODE_OK = 0x00040000;

// Saving.
inline constexpr ULONG KEEP_OPEN_READONLY = 0x00000001;
inline constexpr ULONG KEEP_OPEN_READWRITE = 0x00000002;
inline constexpr ULONG FORCE_SAVE = 0x00000004;

// Folders.
inline constexpr ULONG FOLDER_ROOT = 0x00000000;
inline constexpr ULONG FOLDER_GENERIC = 0x00000001;
inline constexpr ULONG FOLDER_SEARCH = 0x00000002;
inline constexpr ULONG OPEN_IF_EXISTS = 0x00000001;
inline constexpr ULONG FOLDER_MOVE = 0x00000001;
inline constexpr ULONG FOLDER_DIALOG = 0x00000002;
inline constexpr ULONG COPY_SUBFOLDERS = 0x00000010;
inline constexpr ULONG MESSAGE_MOVE = 0x00000001;
inline constexpr ULONG MESSAGE_DIALOG = 0x00000002;
inline constexpr ULONG DEL_MESSAGES = 0x00000001;
inline constexpr ULONG DEL_FOLDERS = 0x00000004;
inline constexpr ULONG DEL_ASSOCIATED = 0x00000008;

// Messages.
inline constexpr ULONG MSGFLAG_READ = 0x00000001;
inline constexpr ULONG MSGFLAG_UNMODIFIED = 0x00000002;
inline constexpr ULONG MSGFLAG_SUBMIT = 0x00000004;
inline constexpr ULONG MSGFLAG_UNSENT = 0x00000008;
inline constexpr ULONG MSGFLAG_HASATTACH = 0x00000010;
inline constexpr ULONG MSGFLAG_FROMME = 0x00000020;
inline constexpr ULONG MSGFLAG_ASSOCIATED = 0x00000040;
inline constexpr ULONG MSGFLAG_RESEND = 0x00000080;
inline constexpr ULONG MSGFLAG_RN_PENDING = 0x00000100;
inline constexpr ULONG MSGFLAG_NRN_PENDING = 0x00000200;

// Requests to change read state or receipts, not states themselves. Their numbers overlap the
// MSGFLAG_ bits with other meanings: CLEAR_READ_FLAG and MSGFLAG_SUBMIT are both 0x4.
inline constexpr ULONG SUPPRESS_RECEIPT = 0x00000001;
inline constexpr ULONG CLEAR_READ_FLAG = 0x00000004;
inline constexpr ULONG GENERATE_RECEIPT_ONLY = 0x00000010;
inline constexpr ULONG CLEAR_RN_PENDING = 0x00000020;
inline constexpr ULONG CLEAR_NRN_PENDING = 0x00000040;

inline constexpr ULONG MODRECIP_ADD = 0x00000002;
inline constexpr ULONG MODRECIP_MODIFY = 0x00000004;
inline constexpr ULONG MODRECIP_REMOVE = 0x00000008;

// Recipient kinds are counted, not combined: MAPI_BCC is 3, the same as MAPI_TO | MAPI_CC, so a
// bit test would confuse them.
inline constexpr ULONG MAPI_ORIG = 0;
inline constexpr ULONG MAPI_TO = 1;
inline constexpr ULONG MAPI_CC = 2;
inline constexpr ULONG MAPI_BCC = 3;

inline constexpr ULONG NO_ATTACHMENT = 0;
inline constexpr ULONG ATTACH_BY_VALUE = 1;
inline constexpr ULONG ATTACH_BY_REFERENCE = 2;
inline constexpr ULONG ATTACH_BY_REF_RESOLVE = 3;
inline constexpr ULONG ATTACH_BY_REF_ONLY = 4;
inline constexpr ULONG ATTACH_EMBEDDED_MSG = 5;
inline constexpr ULONG ATTACH_OLE = 6;

// Tables.
inline constexpr ULONG TBL_ASYNC = 0x00000001;
inline constexpr ULONG TBL_BATCH = 0x00000002;
// Shares its value with TBL_ASYNC but belongs to reading rows, where it leaves the table position
// as it was before the read.
inline constexpr ULONG TBL_NOADVANCE = 0x00000001;
// The fixed bookmarks take 0 to 2, so a bookmark created for a table has to use some other number.
inline constexpr BOOKMARK BOOKMARK_BEGINNING = 0;
inline constexpr BOOKMARK BOOKMARK_CURRENT = 1;
inline constexpr BOOKMARK BOOKMARK_END = 2;
inline constexpr ULONG CONVENIENT_DEPTH = 0x00000001;
inline constexpr ULONG SHOW_SOFT_DELETES = 0x00000002;

// Streams.
inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

// Address book.
inline constexpr ULONG AB_NO_DIALOG = 0x00000001;
// The bits from here to AB_NOT_DEFAULT describe a container. AB_NO_DIALOG just above has the same
// value but is passed in a call.
inline constexpr ULONG AB_RECIPIENTS = 0x00000001;
inline constexpr ULONG AB_SUBCONTAINERS = 0x00000002;
inline constexpr ULONG AB_MODIFIABLE = 0x00000004;
inline constexpr ULONG AB_UNMODIFIABLE = 0x00000008;
inline constexpr ULONG AB_FIND_ON_OPEN = 0x00000010;
inline constexpr ULONG AB_NOT_DEFAULT = 0x00000020;
// Container flag bit the address-book sources read as "answers wide columns".
inline constexpr ULONG AB_UNICODE_OK = 0x00000040;
inline constexpr ULONG CREATE_CHECK_DUP_STRICT = 0x00000001;
inline constexpr ULONG CREATE_CHECK_DUP_LOOSE = 0x00000002;
inline constexpr ULONG CREATE_REPLACE = 0x00000004;
inline constexpr ULONG CREATE_MERGE = 0x00000008;
inline constexpr ULONG MAPI_SEND_NO_RICH_INFO = 0x00010000;
// One-off entry ids keep their flags in a 16-bit word, hence WORD. Each value is the high half of
// a ULONG flag: MAPI_UNICODE >> 16 is 0x8000, and MAPI_SEND_NO_RICH_INFO >> 16 is 0x0001.
inline constexpr WORD MAPI_ONE_OFF_UNICODE = 0x8000;
inline constexpr WORD MAPI_ONE_OFF_NO_RICH_INFO = 0x0001;
inline constexpr ULONG WAB_LOCAL_CONTAINERS = 0x00100000;
inline constexpr ULONG WAB_PROFILE_CONTENTS = 0x00200000;

inline constexpr ULONG DT_MAILUSER = 0x00000000;
inline constexpr ULONG DT_DISTLIST = 0x00000001;
inline constexpr ULONG DT_FOLDER = 0x01000000;
inline constexpr ULONG DT_NOT_SPECIFIC = 0x00050000;

// ---- Interface ids and property sets ------------------------------------------

inline constexpr IID IID_IMAPISession = {0x00020300, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// These interface ids differ only in their first field. As inline constexpr objects they have one
// address across the program, so a caller can pass &IID_IMessage where an LPCIID is wanted.
inline constexpr IID IID_IMAPITable = {0x00020301, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IMAPIAdviseSink = {0x00020302, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IMAPIProp = {0x00020303, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IMsgStore = {0x00020306, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IMessage = {0x00020307, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IAttachment = {0x00020308, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IAddrBook = {0x00020309, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IMailUser = {0x0002030A, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IMAPIContainer = {0x0002030B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IMAPIFolder = {0x0002030C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IABContainer = {0x0002030D, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDistList = {0x0002030E, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A property set is the namespace half of a MAPINAMEID: the same number or name under another set
// is a different property.
inline constexpr GUID PS_MAPI = {0x00020328, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID PS_PUBLIC_STRINGS = {0x00020329, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID PSETID_Appointment = {0x00062002, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID PSETID_Task = {0x00062003, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID PSETID_Address = {0x00062004, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID PSETID_Common = {0x00062008, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID PSETID_Note = {0x0006200E, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The provider id every one-off entry id carries after its four flag bytes.
inline constexpr MAPIUID MAPI_ONE_OFF_UID = {
    {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19, 0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02}};
