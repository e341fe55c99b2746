// The base of COM-shaped objects, Linux form: interface ids, the codes every interface answers
// with, and IUnknown, the reference counting and interface query all objects share. The OLE data
// transfer and the archive library build their interfaces on it. The program's own objects take
// their counting and their interface query from the forms at the end, written once.
#pragma once

#include "platform/win32/WinResult.h"
#include "platform/win32/WinTypes.h"

#include <atomic>
#include <cstdint>

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef const IID& REFIID;
bool IsEqualIID(REFIID first, REFIID second);
inline bool operator==(const GUID& first, const GUID& second) {
    return IsEqualIID(first, second);
}

extern const IID IID_IUnknown;

class IUnknown {
public:
    [[nodiscard]] virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// An object that lives as long as its references: AddRef and Release return the count after the
// change, and the Release that brings it to zero deletes the object (through the virtual
// destructor, so the whole derived object goes). The count is atomic: data objects, drop sources
// and archive callbacks are released from worker threads as well as the user-interface thread.
class CComRefCounted {
public:
    CComRefCounted(const CComRefCounted&) = delete;
    CComRefCounted& operator=(const CComRefCounted&) = delete;

    ULONG AddRef() { return ++m_references; }
    ULONG Release() {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    // Most objects are made holding their creator's reference; a factory that adds the first
    // reference itself starts from zero.
    explicit CComRefCounted(ULONG references = 1) : m_references(references) {}
    virtual ~CComRefCounted() = default;

private:
    std::atomic<ULONG> m_references;
};

// Interfaces whose AddRef and Release are answered by a CComRefCounted count. The count is the
// first base: deleting through a base that sits inside the object makes GCC's speculative
// devirtualisation warn of a free at a non-zero offset (-Wfree-nonheap-object).
template <class... Interfaces> class CComCounted : private CComRefCounted, public Interfaces... {
public:
    ULONG AddRef() override { return CComRefCounted::AddRef(); }
    ULONG Release() override { return CComRefCounted::Release(); }

protected:
    CComCounted() = default;
};

// One row of an object's interface table: the interface the object derives from and the ids
// that ask for it (an interface also answers the ids of the interfaces it extends).
template <class Interface, const IID*... Ids> struct ComInterface {
    static_assert(sizeof...(Ids) > 0, "an interface row needs an id");
    using Type = Interface;
    static bool Answers(REFIID iid) { return (IsEqualIID(iid, *Ids) || ...); }
};

// QueryInterface over a table of rows: E_POINTER for no out pointer; IID_IUnknown gives the
// first row's interface; an id no row answers sets *out to null and gives E_NOINTERFACE. A
// found interface gets a reference through the object's AddRef.
template <class First, class... Rest> struct ComInterfaceTable {
    template <class Object> static HRESULT Query(Object* object, REFIID iid, void** out) {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown))
            *out = static_cast<typename First::Type*>(object);
        else if (!(Find<First>(object, iid, out) || ... || Find<Rest>(object, iid, out)))
            return E_NOINTERFACE;
        object->AddRef();
        return S_OK;
    }

private:
    template <class Row, class Object> static bool Find(Object* object, REFIID iid, void** out) {
        if (!Row::Answers(iid))
            return false;
        *out = static_cast<typename Row::Type*>(object);
        return true;
    }
};

// A heap object with one reference at its making, answering the interfaces of its rows.
template <class... Rows> class CComObjectBase : public CComCounted<typename Rows::Type...> {
public:
    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override {
        return ComInterfaceTable<Rows...>::Query(this, iid, object);
    }
};

// An object its owner keeps (a member, or one made on the stack for a call): it answers the
// interfaces of its rows but counts no references, AddRef and Release always answering 1.
template <class... Rows> class CComUncountedObject : public Rows::Type... {
public:
    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override {
        return ComInterfaceTable<Rows...>::Query(this, iid, object);
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

// An interface that lives inside its owner and hands every query to the owner's QueryInterface.
// Its references are counted for the callers that balance them, but the last Release frees
// nothing and the count stops at zero. The count is plain: such parts are used on their owner's
// thread.
template <class Interface, class Owner> class CComContainedObject : public Interface {
public:
    explicit CComContainedObject(Owner* owner) : m_owner(owner) {}

    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override {
        return m_owner->QueryInterface(iid, object);
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override { return m_references > 0 ? --m_references : 0; }

protected:
    Owner* GetOwner() const { return m_owner; }

private:
    Owner* m_owner;
    ULONG m_references = 0;
};
