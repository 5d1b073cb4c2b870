// Object wrappers, aggregation and the class factory, with the module's lock count.
#include <gtest/gtest.h>

#include "wce/atl.h"

namespace {

// All tests here share this module and compare its lock count with absolute numbers, so each test
// must release what it locked or created before it ends.
atl::Module module;

// {3C8E1A27-6B0F-4D92-A5E4-7F31C96D2B08}
DEFINE_GUID(IID_IValue, 0x3C8E1A27, 0x6B0F, 0x4D92, 0xA5, 0xE4, 0x7F, 0x31, 0xC9, 0x6D, 0x2B, 0x08);
// {9D24F6B3-1E7C-4A58-8B0D-C62E5F913A47}
DEFINE_GUID(IID_INamed, 0x9D24F6B3, 0x1E7C, 0x4A58, 0x8B, 0x0D, 0xC6, 0x2E, 0x5F, 0x91, 0x3A, 0x47);

struct IValue : IUnknown {
    STDMETHOD_(LONG, Value)() PURE;
};
struct INamed : IUnknown {
    STDMETHOD_(const char*, Name)() PURE;
};

// Thing's constructor raises it and its destructor lowers it, so a zero after the last Release
// shows that the object was really freed.
int liveObjects = 0;

// Thing defines no QueryInterface, AddRef or Release; the wrappers of wce/atl.h supply them around
// InternalQueryInterface. That is why the tests create it through a factory or atl::ComObject.
class Thing : public IValue, public INamed {
public:
    Thing() { ++liveObjects; }
    ~Thing() { --liveObjects; }
    // Finds the pointer without taking a reference and leaves *object untouched on E_NOINTERFACE.
    // The tests expect a counted reference on success and null on failure, so both are up to the
    // calling wrapper.
    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        // Thing holds two IUnknown bases, one under each interface. Answering IID_IUnknown through
        // IValue every time gives one address, which COM identity needs.
        if (iid == IID_IUnknown || iid == IID_IValue)
            *object = static_cast<IValue*>(this);
        else if (iid == IID_INamed)
            *object = static_cast<INamed*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    STDMETHODIMP_(LONG) Value() override { return 42; }
    STDMETHODIMP_(const char*) Name() override { return "thing"; }
};

// An outer object that aggregates a Thing: it hands out the Thing's interfaces as its own.
class Outer : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        // inner must be set before any query other than IID_IUnknown. The reference that a
        // successful query takes is counted in this object's refs, not in the inner object.
        return inner->QueryInterface(iid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Nothing is deleted at zero, because the tests keep Outer on the stack; refs is a counter for
    // them to read.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
    // Owns one reference to the aggregated object. No destructor drops it, so the test releases it
    // by hand.
    IUnknown* inner = nullptr;
};

// Reads the count by adding a reference and returning what Release reports: 3 goes to 4 and back
// to 3. The caller must hold a reference, or this Release would free the object.
ULONG Refs(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

IClassFactory* Factory() {
    IClassFactory* factory = nullptr;
    // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function that yields
    // a value; the callers check for null instead.
    EXPECT_EQ(
        atl::ClassFactory<Thing>::Create(IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    return factory;
}

TEST(Objects, ReferencesAndTheModuleLockFollowTheObjectsLife) {
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(module.GetLockCount(), 0); // the factory itself does not count

    IValue* value = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IValue, reinterpret_cast<void**>(&value)), S_OK);
    EXPECT_EQ(module.GetLockCount(), 1);
    EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(Refs(value), 1u);

    INamed* named = nullptr;
    IUnknown* unknown = nullptr;
    EXPECT_EQ(value->QueryInterface(IID_INamed, reinterpret_cast<void**>(&named)), S_OK);
    EXPECT_EQ(named->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(value)); // one identity
    // One reference each for value, named and unknown.
    EXPECT_EQ(Refs(value), 3u);
    // A non-null start value, so the null check below proves that the failed query cleared it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(value->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(value->QueryInterface(IID_INamed, nullptr), E_POINTER);

    // Releasing through any of the interfaces lowers the same count, 3 to 2 to 1 to 0.
    EXPECT_EQ(named->Release(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(value->Release(), 0u);
    EXPECT_EQ(liveObjects, 0);
    EXPECT_EQ(module.DllCanUnloadNow(), S_OK);

    // A failed query frees the new object at once.
    void* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(liveObjects, 0);
    EXPECT_EQ(module.GetLockCount(), 0);
    EXPECT_EQ(factory->Release(), 0u);
}

TEST(Objects, LockServerCountsUntilUnlocked) {
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // The lock belongs to the module, so it outlives this factory and a second factory can undo
    // it.
    factory->Release();
    EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);
    factory = Factory();
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(module.DllCanUnloadNow(), S_OK);
    factory->Release();
}

TEST(Objects, AnAggregatedObjectDelegatesToItsOuterObject) {
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    Outer outer;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    EXPECT_EQ(module.GetLockCount(), 1);
    EXPECT_EQ(outer.refs, 1u); // the inner object holds no reference to its outer one

    IValue* value = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IValue, reinterpret_cast<void**>(&value)), S_OK);
    EXPECT_EQ(value->Value(), 42);
    EXPECT_EQ(outer.refs, 2u); // the reference went to the outer object
    IUnknown* identity = nullptr;
    ASSERT_EQ(value->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, &outer);
    // identity and value each hold a reference on outer, so refs goes from 3 back to 1.
    identity->Release();
    value->Release();
    EXPECT_EQ(outer.refs, 1u);

    // This pointer counts for the inner object itself and does not delegate, so its release frees
    // the Thing.
    EXPECT_EQ(outer.inner->Release(), 0u);
    EXPECT_EQ(liveObjects, 0);
    EXPECT_EQ(module.GetLockCount(), 0);
    factory->Release();
}

TEST(Objects, AggregationIsRefusedWhereItCannotWork) {
    Outer outer;
    void* object = reinterpret_cast<void*>(1);
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    // With an outer object, only IID_IUnknown may be asked for at creation.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IValue, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IValue, nullptr), E_POINTER);
    factory->Release();

    IClassFactory* refusing = nullptr;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    ASSERT_EQ((atl::ClassFactory<Thing, atl::Aggregation::Refused>::Create(
                  IID_IUnknown, reinterpret_cast<void**>(&refusing))),
              S_OK);
    EXPECT_EQ(refusing->CreateInstance(&outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(refusing->CreateInstance(nullptr, IID_IUnknown, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    refusing->Release();
    EXPECT_EQ(liveObjects, 0);
    EXPECT_EQ(outer.refs, 1u);

    EXPECT_EQ(atl::ClassFactory<Thing>::Create(IID_IValue, &object), E_NOINTERFACE);
    EXPECT_EQ(atl::ClassFactory<Thing>::Create(IID_IClassFactory, nullptr), E_POINTER);
}

TEST(Objects, ComPtrHoldsExactlyOneReference) {
    atl::ComObject<Thing>* raw = nullptr;
    ASSERT_EQ(atl::ComObject<Thing>::CreateInstance(&raw), S_OK);
    // CreateInstance hands out the object with a count of zero; this reference keeps it alive past
    // the smart pointers.
    raw->AddRef();
    {
        atl::ComPtr<IValue> value(raw);
        atl::ComPtr<IValue> copy = value;
        // raw, value and copy make three. The cast picks one of the two IUnknown bases, as the
        // plain pointer would be ambiguous.
        EXPECT_EQ(Refs(static_cast<IValue*>(raw)), 3u);
        atl::ComPtr<INamed> named;
        EXPECT_EQ(value.As(named, IID_INamed), S_OK);
        EXPECT_EQ(Refs(static_cast<IValue*>(raw)), 4u);
        EXPECT_EQ(value.As(named, IID_INamed), S_OK); // the earlier reference is dropped first
        EXPECT_EQ(Refs(static_cast<IValue*>(raw)), 4u);
        // Moving hands the reference over, so the count stays at 4 and copy is left empty.
        atl::ComPtr<IValue> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(Refs(static_cast<IValue*>(raw)), 4u);
    }
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(liveObjects, 0);
}

} // namespace
