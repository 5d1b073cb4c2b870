// Filter graph helpers over the platform's engine: filter libraries, the capture filters and
// their pins, adding, connecting and disconnecting filters, the property bag, the log lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "mivora/mivora.h"
#include "test_module.h"
#include "wce/host.h"

namespace {

// Collect is a plain callback without access to the fixture, so it reaches the running test's
// lines_ through this pointer. It is null outside a test, when lines are dropped.
std::vector<std::u16string>* g_lines = nullptr;

void Collect(const WCHAR* line, void*) {
    if (g_lines) g_lines->push_back(line);
}

std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// Each test runs with COM initialised on its thread, the test camera and microphone, and
// the debug output collected.
class GraphHelpers : public testing::Test {
protected:
    // Reads the whole profile first so that just the one field changes. The collector is in place
    // before COM starts, so lines written during that start are caught too.
    void SetUp() override {
        WceDeviceProfile profile;
        WceGetDeviceProfile(&profile);
        profile.testCaptureSources = TRUE;
        WceSetDeviceProfile(&profile);
        g_lines = &lines_;
        WceSetDebugSink(Collect, nullptr);
        // S_FALSE fails as well: it would mean COM was still initialised on this thread by
        // something earlier.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    void TearDown() override {
        CoUninitialize();
        // The sink goes before the pointer, and both before lines_ is destroyed with the fixture.
        WceSetDebugSink(nullptr, nullptr);
        g_lines = nullptr;
    }

    // The helpers' log lines written since the last call, as (function, error code) pairs.
    std::vector<std::pair<std::string, std::string>> TakeLogLines() {
        // Group 1 is the function name, group 2 the error code as eight lower-case hex digits. The
        // line number must merely be positive, so moving code in the helpers does not break the
        // tests.
        static const std::regex line(R"(Error In File \.\.\\Common\\DXHelp, funcname=(\w+), )"
                                     R"(line=[1-9]\d*, err code=0x([0-9a-f]{8}))");
        std::vector<std::pair<std::string, std::string>> out;
        for (const std::u16string& text : lines_) {
            std::smatch match;
            // The match points into this string, so it must live until the pair is stored.
            const std::string narrow = Narrow(text);
            if (std::regex_match(narrow, match, line)) out.emplace_back(match[1], match[2]);
        }
        lines_.clear();
        return out;
    }

    std::vector<std::u16string> lines_;
};

using LogLines = std::vector<std::pair<std::string, std::string>>;

// ---- CPropertyBag ------------------------------------------------------------------------

// An object that counts its references, to see what a variant holding it keeps.
class Counted : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    ULONG references = 1;
};

VARIANT Long(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Writes one name twice in different case around another one, so a read must ignore case, prefer
// the later value 2 to 1, and still find Other.
TEST_F(GraphHelpers, PropertyBagReadsTheNewestEntryOfANameInAnyCase) {
    CPropertyBag* bag = new CPropertyBag;
    VARIANT first = Long(1), second = Long(2), other = Long(3);
    EXPECT_EQ(bag->Write(u"VCapName", &first), S_OK);
    EXPECT_EQ(bag->Write(u"Other", &other), S_OK);
    EXPECT_EQ(bag->Write(u"vcapname", &second), S_OK);

    VARIANT read;
    VariantInit(&read);
    EXPECT_EQ(bag->Read(u"VCAPNAME", &read, nullptr), S_OK);
    EXPECT_EQ(read.vt, VT_I4);
    EXPECT_EQ(read.lVal, 2);
    EXPECT_EQ(bag->Read(u"other", &read, nullptr), S_OK);
    EXPECT_EQ(read.lVal, 3);
    EXPECT_EQ(bag->Read(u"Missing", &read, nullptr), E_FAIL);
    // A failed read leaves the caller's variant as it was.
    EXPECT_EQ(read.lVal, 3);

    // A BSTR value is copied in and out: the bag keeps its own.
    BSTR text = SysAllocString(u"CAM1:");
    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = text;
    EXPECT_EQ(bag->Write(u"Camera", &name), S_OK);
    // Frees the caller's string before the read, so the bag can answer only from its own copy.
    VariantClear(&name);
    EXPECT_EQ(bag->Read(u"Camera", &read, nullptr), S_OK);
    ASSERT_EQ(read.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(read.bstrVal), u"CAM1:");
    VariantClear(&read);

    EXPECT_EQ(bag->Write(nullptr, &first), E_POINTER);
    EXPECT_EQ(bag->Read(u"Other", nullptr, nullptr), E_POINTER);
    EXPECT_EQ(bag->Release(), 0u);
}

// Follows two counts side by side, the bag's from 1 to 3 and back to 0, and that of an object
// stored in it, to show that the stored value is held until the bag's last release.
TEST_F(GraphHelpers, PropertyBagAnswersOnlyItsInterfaceAndFreesItsValuesWithItself) {
    CPropertyBag* bag = new CPropertyBag;
    // A non-null start, so the null check after the refused query proves that the bag cleared it.
    void* object = &object;
    EXPECT_EQ(bag->QueryInterface(IID_IUnknown, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(bag->QueryInterface(IID_IPersistPropertyBag, &object), E_NOINTERFACE);
    ASSERT_EQ(bag->QueryInterface(IID_IPropertyBag, &object), S_OK);
    EXPECT_EQ(object, static_cast<IPropertyBag*>(bag));
    EXPECT_EQ(bag->QueryInterface(IID_IPropertyBag, nullptr), E_POINTER);

    Counted held;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UNKNOWN;
    // The variant borrows held without AddRef and so is not passed to VariantClear, which would
    // release a reference it does not own.
    value.punkVal = &held;
    ASSERT_EQ(bag->Write(u"Held", &value), S_OK);
    // One reference is the test's, the other belongs to the copy in the bag.
    EXPECT_EQ(held.references, 2u);

    // The count began at 1 and QueryInterface added one.
    EXPECT_EQ(bag->AddRef(), 3u);
    EXPECT_EQ(bag->Release(), 2u);
    EXPECT_EQ(bag->Release(), 1u);
    EXPECT_EQ(held.references, 2u);
    EXPECT_EQ(bag->Release(), 0u);
    // The last release of the bag cleared the stored copy and gave its reference back.
    EXPECT_EQ(held.references, 1u);
}

// ---- RegisterFilter ----------------------------------------------------------------------

class FilterLibraries : public GraphHelpers {
protected:
    // The base set-up comes first. Both folders must be mounted before RegisterFilter can be given
    // a path inside them.
    void SetUp() override {
        GraphHelpers::SetUp();
        ASSERT_TRUE(WceMountFolder(u"\\Windows", WCE_TEST_MODULE_DIR, TRUE));
        ASSERT_TRUE(WceMountFolder(u"\\Filters", MIVORA_TEST_MODULE_DIR, TRUE));
    }
};

// Opening the server key of one class shows whether a registration entry did its work; the key is
// closed again at once.
bool CounterIsRegistered() {
    HKEY key = nullptr;
    const LONG result = RegOpenKeyExW(
        HKEY_CLASSES_ROOT, u"CLSID\\{6A1F0C52-93D4-4E7B-8C25-1B9E4D7A3F60}\\InprocServer32", 0,
        KEY_READ, &key);
    if (result == ERROR_SUCCESS) RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

// Rows run in order and build on each other: the first registers the class, the second removes it,
// and the failing ones after that must leave it absent. Whatever the outcome, the module handle
// must be null afterwards, which shows that RegisterFilter unloaded the library.
TEST_F(FilterLibraries, RunsTheRegistrationEntryAndAlwaysFreesTheLibrary) {
    struct Case {
        const WCHAR* library;
        BOOL reg;
        BOOL result;
        bool registeredAfter;
    } cases[] = {
        {u"\\Windows\\TestModule.dll", TRUE, TRUE, true},
        {u"\\Windows\\TestModule.dll", FALSE, TRUE, false},
        {u"\\Windows\\Plain.dll", TRUE, FALSE, false},          // no registration entry
        {u"\\Filters\\FaultingServer.dll", TRUE, FALSE, false}, // the entry faults
        {u"\\Filters\\FaultingServer.dll", FALSE, FALSE, false}, // the entry fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.library) + (c.reg ? " register" : " unregister"));
        EXPECT_EQ(RegisterFilter(c.library, c.reg), c.result);
        EXPECT_EQ(CounterIsRegistered(), c.registeredAfter);
        EXPECT_EQ(GetModuleHandleW(c.library), nullptr);
    }
}

// The engine's classes are taken out and put back, with the creation of a graph as the probe after
// each step. The bare name and the full path in capitals must reach the same module. The last step
// also leaves the class registered again.
TEST_F(FilterLibraries, TheEnginesOwnModuleUnregistersAndRegistersItsClasses) {
    auto graphCreates = [] {
        IGraphBuilder* graph = nullptr;
        const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
        if (graph) graph->Release();
        return hr;
    };
    ASSERT_EQ(graphCreates(), S_OK);
    EXPECT_TRUE(RegisterFilter(u"quartz.dll", FALSE));
    EXPECT_EQ(graphCreates(), REGDB_E_CLASSNOTREG);
    EXPECT_TRUE(RegisterFilter(u"\\Windows\\QUARTZ.DLL", TRUE));
    EXPECT_EQ(graphCreates(), S_OK);
}

TEST_F(FilterLibraries, ALibraryThatDoesNotLoadHasItsErrorTextWritten) {
    EXPECT_FALSE(RegisterFilter(u"\\Filters\\Missing.dll", TRUE));
    ASSERT_FALSE(lines_.empty());
    EXPECT_EQ(lines_[0].rfind(u"Error Message Text Info:", 0), 0u) << Narrow(lines_[0]);
    EXPECT_FALSE(RegisterFilter(nullptr, TRUE));
}

// ---- Capture filters and pins ------------------------------------------------------------

// The output pins of the filter in enumeration order.
std::vector<IPin*> OutputPins(IBaseFilter* filter) {
    // Each pin in the result carries the reference Next gave it, and the caller must release it;
    // input pins are released here. A filter that cannot enumerate gives an empty vector.
    std::vector<IPin*> out;
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins))) return out;
    IPin* pin = nullptr;
    ULONG fetched = 0;
    // Next returns S_FALSE, a success code, at the end, so the test is for S_OK and not SUCCEEDED.
    while (pins->Next(1, &pin, &fetched) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT)
            out.push_back(pin);
        else
            pin->Release();
    }
    pins->Release();
    return out;
}

GUID CategoryOf(IPin* pin) {
    GUID category = GUID_NULL;
    IKsPropertySet* properties = nullptr;
    if (SUCCEEDED(pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&properties)))) {
        DWORD returned = 0;
        properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                        sizeof category, &returned);
        properties->Release();
    }
    return category;
}

TEST_F(GraphHelpers, TheCameraIsTheDeviceManagersFirstCamera) {
    WCHAR name[MAX_PATH];
    ASSERT_EQ(GetCameraName(name), S_OK);
    EXPECT_EQ(std::u16string(name), u"CAM1:");
    EXPECT_EQ(GetCameraName(nullptr), E_POINTER);
}

// Uses the enumeration order from OutputPins as the yardstick for three ways of finding a pin: by
// index, by category and by media type. Each pin found carries a reference of its own and is
// released after the comparison.
TEST_F(GraphHelpers, PinsOfTheTestCamera) {
    IBaseFilter* camera = nullptr;
    ASSERT_EQ(GetVideoCapFilter(&camera), S_OK);
    ASSERT_NE(camera, nullptr);
    const std::vector<IPin*> outputs = OutputPins(camera);
    // Two outputs are needed, because later checks compare the second with the first.
    ASSERT_GE(outputs.size(), 2u);

    // GetPinByIndex counts the pins of the direction only, from 0.
    for (size_t n = 0; n < outputs.size(); ++n) {
        IPin* pin = nullptr;
        ASSERT_EQ(GetPinByIndex(camera, PINDIR_OUTPUT, &pin, static_cast<int>(n)), S_OK);
        EXPECT_EQ(pin, outputs[n]) << n;
        pin->Release();
    }
    IPin* pin = outputs[0]; // cleared on failure
    EXPECT_EQ(GetPinByIndex(camera, PINDIR_OUTPUT, &pin, static_cast<int>(outputs.size())), E_FAIL);
    EXPECT_EQ(pin, nullptr);
    EXPECT_EQ(GetPinByIndex(camera, PINDIR_INPUT, &pin, 0), E_FAIL);
    EXPECT_EQ(GetPinByIndex(nullptr, PINDIR_OUTPUT, &pin, 0), E_POINTER);

    // Categories: a null one matches every pin, a pin's own finds it first.
    for (IPin* output : outputs) {
        EXPECT_TRUE(PinMatchesCategory(output, nullptr));
        const GUID category = CategoryOf(output);
        EXPECT_TRUE(PinMatchesCategory(output, &category));
    }
    EXPECT_FALSE(PinMatchesCategory(nullptr, &PIN_CATEGORY_CAPTURE));
    const GUID second = CategoryOf(outputs[1]);
    // If both had one category, the mismatch check and the search after it would prove nothing.
    ASSERT_NE(second, CategoryOf(outputs[0]));
    EXPECT_FALSE(PinMatchesCategory(outputs[0], &second));
    ASSERT_EQ(GetPinByGUID(camera, &pin, &second), S_OK);
    EXPECT_EQ(pin, outputs[1]);
    pin->Release();
    ASSERT_EQ(GetPinByGUID(camera, &pin, nullptr), S_OK);
    EXPECT_EQ(pin, outputs[0]);
    pin->Release();
    // A media type is no pin category, so no pin can match it.
    EXPECT_EQ(GetPinByGUID(camera, &pin, &MEDIATYPE_Audio), E_FAIL);

    // By media type: the camera's first output is video, and none is audio.
    ASSERT_EQ(GetVideoPin(camera, PINDIR_OUTPUT, &pin), S_OK);
    EXPECT_EQ(pin, outputs[0]);
    pin->Release();
    // Drops whatever was logged so far, so that the check below sees the line of GetAudioPin
    // alone.
    TakeLogLines();
    EXPECT_EQ(GetAudioPin(camera, PINDIR_OUTPUT, &pin), E_FAIL);
    EXPECT_EQ(pin, nullptr);
    EXPECT_EQ(TakeLogLines(), (LogLines{{"GetAudioPin", "80004005"}}));

    for (IPin* output : outputs)
        output->Release();
    // Zero shows that none of the helpers kept a reference to the camera; the pins are given back
    // first.
    EXPECT_EQ(camera->Release(), 0u);
}

TEST_F(GraphHelpers, TheMicrophonesOutputIsAudio) {
    IBaseFilter* microphone = nullptr;
    ASSERT_EQ(GetAudioCapFilter(&microphone), S_OK);
    IPin* pin = nullptr;
    ASSERT_EQ(GetAudioPin(microphone, PINDIR_OUTPUT, &pin), S_OK);
    IPin* first = nullptr;
    ASSERT_EQ(GetPinByIndex(microphone, PINDIR_OUTPUT, &first, 0), S_OK);
    EXPECT_EQ(pin, first);
    first->Release();
    pin->Release();
    EXPECT_EQ(GetVideoPin(microphone, PINDIR_OUTPUT, &pin), E_FAIL);
    microphone->Release();
}

// ---- Building graphs ---------------------------------------------------------------------

class Graphs : public GraphHelpers {
protected:
    void SetUp() override {
        GraphHelpers::SetUp();
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&graph_)),
                  S_OK);
    }
    void TearDown() override {
        // The graph must go before the base calls CoUninitialize. It is null when set-up failed
        // early.
        if (graph_) graph_->Release();
        GraphHelpers::TearDown();
    }
    IGraphBuilder* graph_ = nullptr;
};

// {3C0B6A52-1E4F-4A9D-B7C8-2D5E6F708192}: registered nowhere.
DEFINE_GUID(CLSID_Unregistered, 0x3C0B6A52, 0x1E4F, 0x4A9D, 0xB7, 0xC8, 0x2D, 0x5E, 0x6F, 0x70,
            0x81, 0x92);

// Eight digits and the terminator fill the 9 characters. Lower case with leading zeros matches
// what TakeLogLines extracts, so REGDB_E_CLASSNOTREG gives 80040154.
std::string Hex(HRESULT hr) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hr));
    return text;
}

TEST_F(Graphs, AddingFiltersByClass) {
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(AddFilterByClsid(graph_, CLSID_AudioRecord, &filter, u"Microphone"), S_OK);
    IBaseFilter* found = nullptr;
    ASSERT_EQ(graph_->FindFilterByName(u"Microphone", &found), S_OK);
    EXPECT_EQ(found, filter);
    found->Release();

    // A second filter under the same name: the graph refuses it, the filter stays in out.
    IBaseFilter* again = nullptr;
    // The exact code is left open; it must be a failure, and the log line must carry the same one.
    const HRESULT duplicate = AddFilterByClsid(graph_, CLSID_AudioRecord, &again, u"Microphone");
    EXPECT_TRUE(FAILED(duplicate));
    ASSERT_NE(again, nullptr);
    // Although adding failed, the filter was created and its reference belongs to the caller.
    again->Release();
    filter->Release();
    // A single pair shows too that the first, successful call logged no error.
    EXPECT_EQ(TakeLogLines(), (LogLines{{"AddFilterByClsid", Hex(duplicate)}}));

    EXPECT_EQ(AddFilterByClsid(graph_, CLSID_Unregistered, &filter, u"None"), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(filter, nullptr);
    EXPECT_EQ(TakeLogLines(), (LogLines{{"AddFilterByClsid", Hex(REGDB_E_CLASSNOTREG)}}));
    EXPECT_EQ(AddFilterByClsid(nullptr, CLSID_AudioRecord, &filter, u"None"), E_POINTER);
    EXPECT_EQ(AddFilterByClsid(graph_, CLSID_AudioRecord, nullptr, u"None"), E_POINTER);
}

// Connects the microphone to the resampler twice and takes them apart from either end: first by
// direction at the input, then by category at the output. After each, both pins must report no
// connection, since clearing one end alone would leave its peer still pointing at it.
TEST_F(Graphs, ConnectingAndDisconnectingThroughADmo) {
    IBaseFilter* microphone = nullptr;
    IBaseFilter* resampler = nullptr;
    ASSERT_EQ(AddFilterByClsid(graph_, CLSID_AudioRecord, &microphone, u"Microphone"), S_OK);
    ASSERT_EQ(AddDMOFilterByClsid(graph_, CLSID_CResamplerMediaObject, DMOCATEGORY_AUDIO_EFFECT,
                                  &resampler, u"Resampler"),
              S_OK);
    IPin* out = nullptr;
    IPin* in = nullptr;
    ASSERT_EQ(GetAudioPin(microphone, PINDIR_OUTPUT, &out), S_OK);
    ASSERT_EQ(GetPinByIndex(resampler, PINDIR_INPUT, &in, 0), S_OK);
    // A filter with pins of both directions: each direction counts from 0 on its own.
    IPin* resamplerOut = nullptr;
    ASSERT_EQ(GetPinByIndex(resampler, PINDIR_OUTPUT, &resamplerOut, 0), S_OK);
    PIN_DIRECTION direction = PINDIR_INPUT;
    EXPECT_EQ(resamplerOut->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_OUTPUT);
    EXPECT_EQ(in->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_INPUT);
    resamplerOut->Release();
    EXPECT_EQ(GetPinByIndex(resampler, PINDIR_OUTPUT, &resamplerOut, 1), E_FAIL);
    ASSERT_EQ(ConnectPin(graph_, out, in), S_OK);
    IPin* peer = nullptr;
    ASSERT_EQ(in->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer, out);
    peer->Release();

    // Both ends of the connection come apart.
    EXPECT_EQ(DiscntFilterPinByDir(graph_, resampler, PINDIR_INPUT), S_OK);
    EXPECT_EQ(in->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(out->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(ConnectPin(graph_, out, in), S_OK);
    const GUID category = CategoryOf(out);
    EXPECT_EQ(DiscntFilterPinByGUID(graph_, microphone, &category), S_OK);
    EXPECT_EQ(in->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(out->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);

    // A null pin or graph gives E_FAIL here, where AddFilterByClsid answers null arguments with
    // E_POINTER.
    EXPECT_EQ(ConnectPin(graph_, out, nullptr), E_FAIL);
    EXPECT_EQ(ConnectPin(nullptr, out, in), E_FAIL);
    EXPECT_EQ(DiscntFilterPinByDir(graph_, microphone, PINDIR_INPUT), E_FAIL);
    EXPECT_EQ(DiscntFilterPinByGUID(graph_, resampler, &PIN_CATEGORY_STILL), E_FAIL);
    EXPECT_EQ(DiscntFilterPinByDir(nullptr, resampler, PINDIR_INPUT), E_FAIL);
    in->Release();
    out->Release();
    resampler->Release();
    microphone->Release();
}

TEST_F(Graphs, ADmoTheWrapperCannotHoldLeavesNoFilter) {
    // Any non-null address will do; it is not dereferenced and merely shows that the pointer was
    // cleared.
    int sentinel = 0;
    IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(&sentinel); // cleared on failure
    const HRESULT hr = AddDMOFilterByClsid(graph_, CLSID_Unregistered, DMOCATEGORY_AUDIO_EFFECT,
                                           &filter, u"Unknown");
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(filter, nullptr);
    EXPECT_EQ(TakeLogLines(), (LogLines{{"AddDMOFilterByClsid", Hex(hr)}}));
    IEnumFilters* filters = nullptr;
    ASSERT_EQ(graph_->EnumFilters(&filters), S_OK);
    IBaseFilter* any = nullptr;
    ULONG fetched = 0;
    // S_FALSE for one filter asked means the graph is empty, so the failed call left no wrapper
    // behind.
    EXPECT_EQ(filters->Next(1, &any, &fetched), S_FALSE);
    filters->Release();
}

} // namespace
