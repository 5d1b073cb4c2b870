// BSTR, VARIANT, per-thread initialisation and in-process creation through the registry.
#include <gtest/gtest.h>

#include <thread>

#include "test_module.h"
#include "wce/com.h"
#include "wce/guid.h"
#include "wce/host.h"
#include "wce/module.h"
#include "wce/registry.h"

namespace {

// The length prefix counts bytes and leaves out the terminator: "lyrics" is 6 characters of 2
// bytes, so the 4 bytes just before the returned pointer hold 12, while s[6] is still a zero.
TEST(Bstr, CarriesItsLengthBeforeTheCharacters) {
    BSTR s = SysAllocString(u"lyrics");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 6u);
    EXPECT_EQ(SysStringByteLen(s), 12u);
    DWORD prefix = 0;
    memcpy(&prefix, reinterpret_cast<const char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 12u);
    EXPECT_EQ(s[6], 0);
    SysFreeString(s);

    // An embedded zero counts; a null text gives zeros; a null string is empty.
    BSTR embedded = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(embedded), 3u);
    EXPECT_EQ(embedded[2], u'b');
    BSTR zeros = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(SysStringLen(zeros), 4u);
    EXPECT_EQ(zeros[3], 0);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);

    // Reallocation replaces the pointer in place, so the old 3-character string must not be freed
    // by the caller. The later SysFreeString(embedded) releases the new 11-character one.
    EXPECT_TRUE(SysReAllocString(&embedded, u"longer text"));
    EXPECT_EQ(SysStringLen(embedded), 11u);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
    SysFreeString(embedded);
    SysFreeString(zeros);
}

// Counts its references, to show what the variant functions do with them.
struct Counted : IUnknown {
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

// One destination, copy, is reused throughout, so each VariantCopy also has to dispose of what the
// previous step left there: first a string, then an interface pointer, then a double.
TEST(Variant, CopyIsDeepAndClearFreesWhatItOwns) {
    VARIANT text, copy;
    VariantInit(&text);
    VariantInit(&copy);
    EXPECT_EQ(text.vt, VT_EMPTY);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"title");
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    EXPECT_EQ(copy.vt, VT_BSTR);
    // Different pointers with equal text prove a deep copy, which is why the source can be cleared
    // next while copy keeps its own string.
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(std::u16string(copy.bstrVal), u"title");
    EXPECT_EQ(VariantClear(&text), S_OK);
    EXPECT_EQ(text.vt, VT_EMPTY);

    Counted object;
    VARIANT held;
    VariantInit(&held);
    held.vt = VT_UNKNOWN;
    held.punkVal = &object;
    // A variant owns one reference to its interface pointer, and setting punkVal by hand does not
    // take it. The count goes from 1 to 2 here, to 3 with the copy, and back to 1 after both
    // clears.
    object.AddRef();
    ASSERT_EQ(VariantCopy(&copy, &held), S_OK); // clears the BSTR copy first
    EXPECT_EQ(object.refs, 3u);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(VariantClear(&held), S_OK);
    EXPECT_EQ(object.refs, 1u);

    VARIANT number;
    VariantInit(&number);
    number.vt = VT_R8;
    number.dblVal = 12.3456;
    ASSERT_EQ(VariantCopy(&copy, &number), S_OK);
    EXPECT_EQ(copy.dblVal, 12.3456);

    // An array type is refused by both copy and clear. The refusal has to come before the
    // destination is cleared, since copy must still hold the double.
    VARIANT odd;
    VariantInit(&odd);
    odd.vt = VT_ARRAY | VT_I4;
    EXPECT_EQ(VariantCopy(&copy, &odd), DISP_E_BADVARTYPE);
    EXPECT_EQ(copy.vt, VT_R8); // the destination is kept
    EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

// S_FALSE still counts as a successful initialisation, but RPC_E_CHANGED_MODE does not. Three
// calls therefore need only the two CoUninitialize calls at the end.
TEST(Initialisation, CountsPerThreadAndKeepsTheFirstModel) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    // The main thread is initialised at this point, yet a new thread starts uninitialised and may
    // pick the other model.
    std::thread([] {
        void* object = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ITestCounter, &object),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        CoUninitialize();
    }).join();
    CoUninitialize();
    CoUninitialize();
}

// Maps the folder with the built test modules to \Windows, so the registry paths used below
// resolve, and initialises COM on the test's thread.
class Creation : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WceMountFolder(u"\\Windows", WCE_TEST_MODULE_DIR, TRUE));
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    void TearDown() override {
        // Unused servers are unloaded while COM is still initialised on this thread.
        CoFreeUnusedLibraries();
        CoUninitialize();
    }
    // Points the class at a server by writing the key's default value. Calling it again opens the
    // same key and overwrites the path, so the table below can switch servers from row to row.
    static void SetServer(const WCHAR* path) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT,
                                  u"CLSID\\{6A1F0C52-93D4-4E7B-8C25-1B9E4D7A3F60}\\InprocServer32",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and includes the terminator: \Windows\Plain.dll has 18 characters,
        // giving (18 + 1) * 2 = 38.
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                       static_cast<DWORD>((std::u16string(path).size() + 1) * 2));
        RegCloseKey(key);
    }
};

TEST_F(Creation, TheRegisteredServerCreatesTheObjectAndUnloadsWhenUnused) {
    // The module registers itself from its own script, with its own path.
    HMODULE module = LoadLibraryW(u"\\Windows\\TestModule.dll");
    ASSERT_NE(module, nullptr);
    auto registerServer =
        reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_EQ(registerServer(), S_OK);
    // Gives back the explicit load, so that from here on only the created object keeps the module
    // in use. Otherwise the unload check further down would fail.
    FreeLibrary(module);

    ITestCounter* counter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                               reinterpret_cast<void**>(&counter)),
              S_OK);
    EXPECT_EQ(counter->Next(), 1);
    EXPECT_EQ(counter->Next(), 2);
    // GetModuleHandleW adds no reference, so this handle needs no FreeLibrary.
    module = GetModuleHandleW(u"TestModule.dll");
    ASSERT_NE(module, nullptr);
    auto lockCount =
        reinterpret_cast<TestModuleLockCountProc>(GetProcAddress(module, "TestModuleLockCount"));
    // The single lock belongs to the live counter object. It is what makes the first
    // CoFreeUnusedLibraries below leave the module loaded.
    EXPECT_EQ(lockCount(), 1);

    CoFreeUnusedLibraries(); // the object still lives
    EXPECT_NE(GetModuleHandleW(u"TestModule.dll"), nullptr);
    EXPECT_EQ(counter->Release(), 0u);
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleW(u"TestModule.dll"), nullptr);

    // Unregistration removes the class again.
    module = LoadLibraryW(u"TestModule.dll");
    auto unregisterServer =
        reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_EQ(unregisterServer(), S_OK);
    FreeLibrary(module);
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                               &object),
              REGDB_E_CLASSNOTREG);
}

// Rows run in order and registrations carry over, so the unregistered case must come first. The
// second row has a valid in-process server but asks only for a local one, while CLSCTX_ALL in the
// last row includes in-process.
TEST_F(Creation, FailuresNameTheStepThatFailed) {
    const struct {
        const WCHAR* server; // null: not registered
        DWORD context;
        HRESULT expected;
    } cases[] = {
        {nullptr, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        {u"\\Windows\\TestModule.dll", CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
        {u"\\Windows\\Missing.dll", CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
        {u"\\Windows\\Plain.dll", CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
        {u"\\Windows\\TestModule.dll", CLSCTX_ALL, S_OK},
    };
    for (const auto& c : cases) {
        if (c.server) SetServer(c.server);
        // A non-null start value shows that a failing call really writes null to the out pointer.
        IUnknown* object = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, c.context, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  c.expected);
        if (SUCCEEDED(c.expected))
            object->Release();
        else
            EXPECT_EQ(object, nullptr);
    }
    // A class id nobody registered; aggregation needs IUnknown; an out pointer is required.
    void* object = nullptr;
    // An interface id serves as a class id that has no registration.
    EXPECT_EQ(CoGetClassObject(IID_ITestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               &object),
              REGDB_E_CLASSNOTREG);
    Counted outer;
    // The last row left a working server registered, so this failure comes from pairing an outer
    // object with an interface other than IUnknown.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, &outer, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                               &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
        E_POINTER);
}

TEST(TaskMemory, AllocatesReallocatesAndFrees) {
    auto* block = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(block, nullptr);
    memcpy(block, "abc", 4);
    // The block may move when it grows, so the pointer is replaced. The 4 bytes copied before,
    // "abc" and its terminator, must survive.
    block = static_cast<char*>(CoTaskMemRealloc(block, 1024));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abc");
    CoTaskMemFree(block);
    CoTaskMemFree(nullptr);
}

} // namespace
