/*
 * Serves the library's global helper object: text encoders (SQL quotes, XML entities, Base64,
 * URL), system and environment queries, file version reading and conversions between byte and long
 * arrays. Each method fills its result and returns S_OK, or raises an error carrying kSource as
 * its source. A file's version texts come from readVersionTexts through a thread-local memo, which
 * hands the same decoded texts out again within one read round for as long as
 * winsys::hostTreeChanges() stays the same, and reads the file anew outside a round. The library's
 * start-up and the class registration both run during static initialisation, when the library is
 * loaded.
 */
#include "common/cglobal.h"

#include <array>
#include <cstring>
#include <span>
#include <unordered_map>

#include "common/encoders.h"
#include "common/mcommon.h"
#include "common/records_factory.h"
#include "common/server.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/com/safearray.h"
#include "platform/core/lasterror.h"
#include "platform/core/text.h"
#include "platform/files/files.h"
#include "platform/files/folder_cache.h"
#include "platform/files/round_memory.h"
#include "platform/pe/pefile.h"
#include "platform/pe/version.h"
#include "platform/system/computer.h"
#include "platform/system/environment.h"
#include "platform/system/version.h"

namespace halvenlib {

using namespace winsys::com;
using win::S_OK;
using win::SAFEARRAY;

namespace {

// The source that every error raised in this file carries.
const std::string kSource = std::string(kLibraryName) + ".CGlobal";

// The value names read from a version resource, in the order they are added.
constexpr const char* kVersionNames[] = {"CompanyName",      "FileDescription", "FileVersion", "InternalName",
                                         "LegalCopyright",   "OriginalFileName", "ProductName", "ProductVersion"};

// Steps run in the order given, and each one replaces within the output of the step before it, so
// a text produced by an earlier step can be matched by a later one.
std::string replaced(std::string text, std::initializer_list<std::pair<std::string_view, std::string_view>> steps) {
    for (const auto& [from, to] : steps) text = ReplaceAll(text, from, to);
    return text;
}

// The temporary folder, or "" when the system gives none that fits its
// classic 512-character buffer.
std::string tempFolder() {
    std::string path;
    const win::DWORD length = win::GetTempPath(&path);
    // A zero length means the call failed; any length of 512 or more is also refused, so both
    // cases give "".
    if (length == 0 || length >= 512) return {};
    return path;
}

std::string fileVersion(const std::string& fileName) {
    win::DWORD handle = 0;
    // The handle from the size query goes unchanged into GetFileVersionInfo below.
    const win::DWORD size = win::GetFileVersionInfoSize(fileName, &handle);
    if (size == 0) return {};
    std::vector<win::BYTE> block;
    if (!win::GetFileVersionInfo(fileName, handle, size, &block)) return {};
    const void* value = nullptr;
    win::UINT len = 0;
    // The root query "\\" gives the fixed record; the length check keeps the copy below inside
    // what the layer returned.
    if (!win::VerQueryValue(block, "\\", &value, &len) || len < sizeof(win::VS_FIXEDFILEINFO)) return {};
    win::VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    return std::to_string(fixed.dwFileVersionMS >> 16) + "." + std::to_string(fixed.dwFileVersionMS & 0xFFFF) + "." +
           std::to_string(fixed.dwFileVersionLS >> 16) + "." + std::to_string(fixed.dwFileVersionLS & 0xFFFF);
}

// The named texts of the first translation of a file's version block, as
// (index in kVersionNames, text); empty when the file has none.
using VersionTexts = std::vector<std::pair<std::size_t, std::string>>;

// The UTF-16LE text of `bytes` bytes up to its first NUL, as UTF-8. The
// units before the NUL decode alone as they do in the whole text (a NUL is
// no half of a pair).
std::string textUpToNull(const std::uint8_t* text, std::size_t bytes) {
    std::size_t units = 0;
    while (2 * units + 1 < bytes && (text[2 * units] | text[2 * units + 1]) != 0) ++units;
    return winsys::fromUtf16leBytes(text, 2 * units);
}

VersionTexts readVersionTexts(const std::string& fileName) {
    win::DWORD handle = 0;
    const win::DWORD size = win::GetFileVersionInfoSize(fileName, &handle);
    if (size == 0) return {};
    std::vector<win::BYTE> block;
    if (!win::GetFileVersionInfo(fileName, handle, size, &block)) return {};
    // Each name as "\StringFileInfo\<first translation>\<name>" finds it, the block walked once.
    const auto values = winsys::queryFirstTranslationStrings(block, kVersionNames);
    VersionTexts texts;
    texts.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Missing names are skipped, so the index stored in each pair is what ties its text back
        // to its name.
        if (!values[i]) continue;
        // The layer keeps `len` inside the block; the text is taken whole.
        const auto* text = static_cast<const std::uint8_t*>(values[i]->buffer);
        const std::size_t bytes =
            std::min<std::size_t>(std::size_t{values[i]->len} * 2, block.data() + block.size() - text);
        texts.emplace_back(i, textUpToNull(text, bytes));
    }
    return texts;
}

// A collection asks for one file's version texts several times (for its
// record, its details, its kind's checks). Within a read round, while the
// layer has changed nothing, a file's block is read and decoded once and
// its texts are handed out again; outside a round every call reads.
struct VersionMemo {
    std::uint64_t round = 0, changes = 0;
    std::unordered_map<std::string, VersionTexts> texts; // by winsys::roundKey
};
// Each thread keeps its own memo, so no locking is needed and one thread's round never clears
// another's texts.
thread_local VersionMemo t_versionMemo;
constexpr std::size_t kVersionMemoFiles = 4096;

const VersionTexts& versionTexts(const std::string& fileName, VersionTexts& unkept) {
    const std::uint64_t round = winsys::readRoundOnThread();
    VersionMemo& memo = t_versionMemo;
    // Outside a read round nothing is kept: the result is stored in the caller's `unkept`, and the
    // returned reference points into it, so the caller must keep `unkept` alive while it uses the
    // texts.
    if (!round) {
        if (!memo.texts.empty()) memo = {}; // the last round's texts go with it
        return unkept = readVersionTexts(fileName);
    }
    const std::uint64_t changes = winsys::hostTreeChanges();
    // The memo is dropped whole when the round or the change count differs, or once it holds
    // kVersionMemoFiles files; nothing is evicted one entry at a time.
    if (memo.round != round || memo.changes != changes || memo.texts.size() >= kVersionMemoFiles) {
        memo.texts.clear();
        memo.round = round;
        memo.changes = changes;
    }
    std::string key = winsys::roundKey('v', fileName);
    if (const auto it = memo.texts.find(key); it != memo.texts.end()) return it->second;
    // Empty results are kept as well, so a file with no version block is read only once per round.
    return memo.texts.emplace(std::move(key), readVersionTexts(fileName)).first->second;
}

// A new collection of the named texts of the first translation, each
// under its name.
ComPtr<_CCollection> versionTextCollection(const std::string& fileName) {
    // Declared before `texts` so that the reference versionTexts may return into it stays valid
    // until the items are built.
    VersionTexts unkept;
    const VersionTexts& texts = versionTexts(fileName, unkept);
    std::array<KeyedText, std::size(kVersionNames)> items;
    // There is at most one pair per name, so texts.size() never exceeds the array, and only the
    // first texts.size() items are handed on.
    for (std::size_t k = 0; k < texts.size(); ++k) items[k] = {kVersionNames[texts[k].first], texts[k].second};
    return newKeyedTexts(std::span(items.data(), texts.size()));
}

// The elements of a one-dimensional array of type `vt`, as bytes.
std::vector<win::BYTE> arrayBytes(SAFEARRAY* array, win::VARTYPE vt, HRESULT* h) {
    *h = S_OK;
    // A null array yields no bytes and success.
    if (!array) return {};
    win::VARTYPE have = 0;
    // Anything other than a one-dimensional array of exactly `vt` is a type mismatch.
    if (win::FAILED(win::SafeArrayGetVartype(array, &have)) || have != vt || win::SafeArrayGetDim(array) != 1) {
        *h = win::DISP_E_TYPEMISMATCH;
        return {};
    }
    // The byte count is the number of elements times the element size, so an array of four longs
    // gives 16 bytes.
    const std::size_t size = elementCount(array) * win::SafeArrayGetElemsize(array);
    void* data = nullptr;
    if (*h = win::SafeArrayAccessData(array, &data); win::FAILED(*h)) return {};
    std::vector<win::BYTE> bytes(static_cast<const win::BYTE*>(data), static_cast<const win::BYTE*>(data) + size);
    win::SafeArrayUnaccessData(array);
    return bytes;
}

SAFEARRAY* longArrayFromIndexOne(const std::vector<std::int32_t>& longs) {
    // The array's lower bound is 1; an empty input returns the empty array without touching its
    // data.
    SAFEARRAY* array = win::SafeArrayCreateVector(win::VT_I4, 1, static_cast<win::ULONG>(longs.size()));
    if (!array || longs.empty()) return array;
    void* data = nullptr;
    if (win::FAILED(win::SafeArrayAccessData(array, &data))) {
        win::SafeArrayDestroy(array);
        return nullptr;
    }
    std::memcpy(data, longs.data(), longs.size() * sizeof(std::int32_t));
    win::SafeArrayUnaccessData(array);
    return array;
}

// The values of a FormatString call as texts, from the array's lower bound.
HRESULT placeholderValues(SAFEARRAY* params, std::vector<std::string>* values) {
    // A null array means no values, and every placeholder is replaced with nothing supplied.
    if (!params) return S_OK;
    win::VARTYPE vt = 0;
    if (win::FAILED(win::SafeArrayGetVartype(params, &vt)) || vt != win::VT_VARIANT ||
        win::SafeArrayGetDim(params) != 1)
        return win::DISP_E_TYPEMISMATCH;
    // With upper at -1, a bound query that fails leaves the loop with no iterations.
    win::LONG lower = 0, upper = -1;
    win::SafeArrayGetLBound(params, 1, &lower);
    win::SafeArrayGetUBound(params, 1, &upper);
    for (win::LONG i = lower; i <= upper; ++i) {
        VARIANT element;
        // Elements are read from the array's own lower bound, so a 0-based and a 1-based array
        // give the same sequence of values.
        if (HRESULT h = win::SafeArrayGetElement(params, &i, &element); win::FAILED(h)) return h;
        std::string text;
        if (HRESULT h = toText(element, &text); win::FAILED(h)) return h;
        values->push_back(std::move(text));
    }
    return S_OK;
}

class CGlobal final : public DispatchObject<_CGlobal> {
public:
    HRESULT ExpandEnvironmentStrings(const std::string& s, std::string* result) override {
        std::string expanded;
        // A zero return is a failure; the system error code becomes the raised error's number, and
        // its system text becomes the description.
        if (win::ExpandEnvironmentStrings(s, &expanded) == 0) {
            const win::DWORD code = win::GetLastError();
            return raiseError(static_cast<win::LONG>(code), DescribeApiError(code), kSource);
        }
        *result = std::move(expanded); // whole, however long: nothing is cut to a buffer
        return S_OK;
    }
    HRESULT SQLEncode(const std::string& pStr, std::string* result) override {
        *result = replaced(pStr, {{"'", "''"}});
        return S_OK;
    }
    HRESULT SQLDecode(const std::string& pStr, std::string* result) override {
        *result = replaced(pStr, {{"''", "'"}});
        return S_OK;
    }
    HRESULT newGuid(std::string* result) override {
        *result = NewGuidString();
        return S_OK;
    }
    HRESULT FormatString(std::string* str, SAFEARRAY* params, std::string* result) override {
        std::vector<std::string> values;
        if (HRESULT h = placeholderValues(params, &values); win::FAILED(h)) return h;
        *result = ReplacePlaceholders(*str, values);
        return S_OK;
    }
    HRESULT LocalSystemName(std::string* result) override {
        std::string name;
        if (!win::GetComputerName(&name))
            return raiseError(static_cast<win::LONG>(win::GetLastError()), "Cannot read the computer name.", kSource);
        *result = std::move(name);
        return S_OK;
    }
    HRESULT GetTempPath(std::string* result) override {
        *result = tempFolder();
        return S_OK;
    }
    HRESULT GetTempFile(const std::string& Prefix, std::string* result) override {
        const std::string folder = tempFolder();
        std::string file;
        // Without a usable temporary folder the API is not called at all, and the same error is
        // raised as when it fails.
        if (folder.empty() || win::GetTempFileName(folder, Prefix, 0, &file) == 0)
            return raiseError(win::E_FAIL, "Cannot make a temporary file.", kSource);
        *result = TrimAtNull(file);
        return S_OK;
    }
    HRESULT WinDir(std::string* result) override {
        std::string value;
        *result = win::GetEnvironmentVariable("windir", &value) == 0 ? std::string() : std::move(value);
        return S_OK;
    }
    HRESULT IsConnected(VARIANT_BOOL* result) override {
        // No remote-access service runs here: its listing succeeds with no
        // connection, and that alone cannot tell whether the machine is online.
        PumpMessages();
        *result = win::VARIANT_FALSE;
        return raiseError(win::E_NOTIMPL, "Cannot tell whether a connection exists.", kSource);
    }
    HRESULT WindowsVersion(LONG* Major, LONG* Minor, LONG* Build, LONG* PlatformId, std::string* ServicePack,
                           std::string* result) override {
        win::OSVERSIONINFOEX info;
        win::GetVersionEx(&info); // a failure leaves the zero record, reported as such
        // Each output is optional, and a null pointer is skipped; the build number keeps only its
        // low 16 bits.
        if (Major) *Major = static_cast<LONG>(info.dwMajorVersion);
        if (Minor) *Minor = static_cast<LONG>(info.dwMinorVersion);
        if (Build) *Build = static_cast<LONG>(info.dwBuildNumber & 0xFFFF);
        if (PlatformId) *PlatformId = static_cast<LONG>(info.dwPlatformId);
        if (ServicePack) *ServicePack = TrimAtNull(info.szCSDVersion);
        *result = WindowsVersionText(info);
        return S_OK;
    }
    HRESULT GetCPUType(std::string* result) override {
        win::SYSTEM_INFO info;
        win::GetSystemInfo(&info);
        *result = ProcessorText(info);
        return S_OK;
    }
    HRESULT FileVersion(const std::string& FileName, std::string* result) override {
        *result = fileVersion(FileName);
        return S_OK;
    }
    HRESULT FileVersionInfo(const std::string& FileName, _CCollection** result) override {
        ComPtr<_CCollection> collection = versionTextCollection(FileName);
        if (!collection) return win::E_OUTOFMEMORY;
        *result = collection.detach();
        return S_OK;
    }
    HRESULT MDACJetVersion(std::string* MDACVersion, std::string* JetVersion) override {
        MDACVersion->clear();
        JetVersion->clear();
        // The MDAC version is read only when the path expands; otherwise it stays "".
        if (auto ado = ExpandEnvVars("%programfiles%\\Common Files\\System\\ado\\msado15.dll"))
            *MDACVersion = fileVersion(*ado);
        auto jet = ExpandEnvVars("%windir%\\system32\\msjet40.dll");
        auto dao = ExpandEnvVars("%programfiles%\\Common Files\\Microsoft Shared\\DAO\\dao360.dll");
        // The Jet version is taken from msjet40.dll, but only when dao360.dll exists; otherwise it
        // stays "".
        if (jet && dao && FileExists(*dao)) *JetVersion = fileVersion(*jet);
        return S_OK;
    }
    HRESULT IsDAOAvailable(VARIANT_BOOL* result) override {
        // No DAO database engine can be created on this system.
        *result = win::VARIANT_FALSE;
        return S_OK;
    }
    HRESULT IsWindows64bit(VARIANT_BOOL* result) override {
        *result = win::toVariantBool(IsWow64Now());
        return S_OK;
    }
    HRESULT Base64Encode(const std::string& inData, std::string* result) override {
        *result = halvenlib::Base64Encode(inData);
        return S_OK;
    }
    HRESULT URLEncode(const std::string& pstrSegment, std::string* result) override {
        *result = halvenlib::URLEncode(pstrSegment);
        return S_OK;
    }
    HRESULT DoEventsA() override {
        PumpMessages();
        return S_OK;
    }
    HRESULT ByteArrayToLongArray(SAFEARRAY* aByte, SAFEARRAY** result) override {
        HRESULT h = S_OK;
        const std::vector<win::BYTE> bytes = arrayBytes(aByte, win::VT_UI1, &h);
        // A wrong type or dimension is returned before any conversion is done.
        if (win::FAILED(h)) return h;
        *result = longArrayFromIndexOne(halvenlib::ByteArrayToLongArray(bytes));
        // A null array from longArrayFromIndexOne is reported as out of memory.
        return *result ? S_OK : win::E_OUTOFMEMORY;
    }
    HRESULT LongArrayToByteArray(SAFEARRAY* aLong, SAFEARRAY** result) override {
        HRESULT h = S_OK;
        const std::vector<win::BYTE> raw = arrayBytes(aLong, win::VT_I4, &h);
        if (win::FAILED(h)) return h;
        // The raw bytes are read as 32-bit longs, one per four bytes.
        std::vector<std::int32_t> longs(raw.size() / sizeof(std::int32_t));
        if (!longs.empty()) std::memcpy(longs.data(), raw.data(), longs.size() * sizeof(std::int32_t));
        *result = makeByteArray(halvenlib::LongArrayToByteArray(longs), 1);
        return *result ? S_OK : win::E_OUTOFMEMORY;
    }
    HRESULT Base64EncodeB(SAFEARRAY* inData, std::string* result) override {
        HRESULT h = S_OK;
        const std::vector<win::BYTE> bytes = arrayBytes(inData, win::VT_UI1, &h);
        if (win::FAILED(h)) return h;
        *result = halvenlib::Base64EncodeB(bytes);
        return S_OK;
    }
    HRESULT Base64DecodeB(const std::string& strIn, SAFEARRAY** result) override {
        *result = makeByteArray(halvenlib::Base64DecodeB(strIn), 1);
        return *result ? S_OK : win::E_OUTOFMEMORY;
    }
    HRESULT XMLEncode(const std::string& pStr, std::string* result) override {
        *result = replaced(pStr, {{"&", "&amp;"}, {"\"", "&quot;"}, {"<", "&lt;"}, {">", "&gt;"}, {"'", "&apos;"}});
        return S_OK;
    }
    HRESULT XMLDecode(const std::string& pStr, std::string* result) override {
        *result = replaced(pStr, {{"&amp;", "&"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&apos;", "'"}});
        return S_OK;
    }
    HRESULT IsArrayEmpty(VARIANT* v, VARIANT_BOOL* result) override {
        *result = win::toVariantBool(!v || IsArrayEmptyV(*v));
        return S_OK;
    }
    HRESULT FormatMessageFromSystem(LONG ErrNum, std::string* result) override {
        *result = FormatSystemMessage(static_cast<win::DWORD>(ErrNum));
        return S_OK;
    }
    HRESULT LocalApplicationDataFolder(std::string* result) override {
        // Delegates to SHGetFolderPath with the local application data folder's CSIDL.
        return SHGetFolderPath(CSIDL_LOCAL_APPDATA, result);
    }
    HRESULT SHGetFolderPath(LONG CSIDL, std::string* result) override {
        *result = GetSpecialFolderPath(CSIDL);
        return S_OK;
    }
};

// The library's start-up: runs once, when the library is loaded.
const bool kStarted = (LibraryStartup(), true);

// Registers the class under its CLSID, its name and its ProgID, with createCGlobal as the factory
// and _CGlobal as its single interface.
const ClassRegistration kRegistration{
    {CLSID_CGlobal, "CGlobal", "Halvenlib.CGlobal", 0, &createCGlobal}, {{_CGlobal::iid, "_CGlobal"}}};

} // namespace

// Builds a CGlobal and returns the interface `riid` asks for through `ppv`.
HRESULT createCGlobal(win::REFIID riid, void** ppv) { return createAs<CGlobal>(riid, ppv); }

} // namespace halvenlib
