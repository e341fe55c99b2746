#include "platform/win32/WinCom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
namespace com_test {

const IID IID_IShape = {0x6A1F0001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
const IID IID_ISquare = {0x6A1F0002, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
const IID IID_IColour = {0x6A1F0003, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
const IID IID_IUnasked = {0x6A1F0004, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x04}};

class IShape : public IUnknown {
public:
    virtual int Sides() = 0;
};

// Extends IShape, so it answers IID_IShape as well.
class ISquare : public IShape {
public:
    virtual int Side() = 0;
};

class IColour : public IUnknown {
public:
    virtual int Colour() = 0;
};

// A square that counts its destructions, answering ISquare (and IShape) and IColour.
class CSquare final : public CComObjectBase<ComInterface<ISquare, &IID_IShape, &IID_ISquare>,
                                            ComInterface<IColour, &IID_IColour>> {
public:
    explicit CSquare(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
    int Sides() override { return 4; }
    int Side() override { return 7; }
    int Colour() override { return 0xC0; }

private:
    ~CSquare() override { ++*m_destroyed; }
    std::atomic<int>* m_destroyed;
};

// The same interfaces on an object its owner keeps.
class CKeptSquare final : public CComUncountedObject<ComInterface<ISquare, &IID_ISquare>,
                                                     ComInterface<IColour, &IID_IColour>> {
public:
    explicit CKeptSquare(int* destroyed) : m_destroyed(destroyed) {}
    ~CKeptSquare() { ++*m_destroyed; }
    int Sides() override { return 4; }
    int Side() override { return 3; }
    int Colour() override { return 0xC1; }

private:
    int* m_destroyed;
};

TEST(ComObjectTest, CountsReferencesAndDeletesAtZero) {
    std::atomic<int> destroyed{0};
    auto* square = new CSquare(&destroyed);
    EXPECT_EQ(square->AddRef(), 2u) << "made with one reference";
    void* colour = nullptr;
    ASSERT_EQ(square->QueryInterface(IID_IColour, &colour), S_OK);
    EXPECT_EQ(static_cast<IColour*>(colour)->Colour(), 0xC0) << "the IColour part of the object";
    EXPECT_EQ(static_cast<IColour*>(colour)->Release(), 2u) << "the query added one";
    EXPECT_EQ(square->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(square->Release(), 0u);
    EXPECT_EQ(destroyed, 1) << "the last Release deletes the whole object once";
}

TEST(ComObjectTest, QueryAnswersEachRowsIdsAndRefusesOthers) {
    std::atomic<int> destroyed{0};
    auto* square = new CSquare(&destroyed);
    ISquare* asSquare = square;
    IColour* asColour = square;
    struct Case {
        const char* name;
        const IID* iid;
        HRESULT result;
        void* expected;
    };
    const Case kCases[] = {
        {"IUnknown gives the first row", &IID_IUnknown, S_OK, asSquare},
        {"an extended interface's id", &IID_IShape, S_OK, static_cast<IShape*>(asSquare)},
        {"the row's own id", &IID_ISquare, S_OK, asSquare},
        {"the second row, another subobject", &IID_IColour, S_OK, asColour},
        {"an id no row answers", &IID_IUnasked, E_NOINTERFACE, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        int sentinel = 0;
        void* out = &sentinel;
        EXPECT_EQ(square->QueryInterface(*c.iid, &out), c.result);
        EXPECT_EQ(out, c.expected);
        if (out != nullptr) {
            EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u) << "one reference was added";
        }
    }
    EXPECT_EQ(square->QueryInterface(IID_ISquare, nullptr), E_POINTER);
    EXPECT_EQ(square->AddRef(), 2u) << "a refused query adds no reference";
    square->Release();
    square->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(ComObjectTest, CountIsExactUnderConcurrentReferences) {
    std::atomic<int> destroyed{0};
    auto* square = new CSquare(&destroyed);
    std::vector<std::thread> threads;
    IUnknown* held = static_cast<ISquare*>(square);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([held] {
            // Through the interfaces, as holders on other threads do.
            for (int i = 0; i < 100000; ++i) {
                void* colour = nullptr;
                if (held->QueryInterface(IID_IColour, &colour) == S_OK)
                    static_cast<IUnknown*>(colour)->Release();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(destroyed, 0) << "a lost count freed the object early";
    EXPECT_EQ(square->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(ComObjectTest, UncountedObjectAnswersOneAndIsNeverFreedByRelease) {
    int destroyed = 0;
    {
        CKeptSquare kept(&destroyed);
        EXPECT_EQ(kept.AddRef(), 1u);
        void* out = nullptr;
        ASSERT_EQ(kept.QueryInterface(IID_IColour, &out), S_OK);
        EXPECT_EQ(out, static_cast<IColour*>(&kept));
        EXPECT_EQ(static_cast<IColour*>(out)->Colour(), 0xC1);
        EXPECT_EQ(kept.QueryInterface(IID_IUnknown, &out), S_OK);
        EXPECT_EQ(out, static_cast<ISquare*>(&kept));
        out = &kept;
        EXPECT_EQ(kept.QueryInterface(IID_IShape, &out), E_NOINTERFACE) << "not in its table";
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(kept.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
        EXPECT_EQ(kept.Release(), 1u);
        EXPECT_EQ(kept.Release(), 1u);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1) << "its owner frees it";
}

// An owner that hands out a contained interface and answers its queries.
class CPalette {
public:
    HRESULT QueryInterface(REFIID iid, void** object) {
        ++queries;
        if (iid == IID_IColour) {
            m_port.AddRef();
            *object = static_cast<IColour*>(&m_port);
            return S_OK;
        }
        return E_INVALIDARG;
    }

    class CPort : public CComContainedObject<IColour, CPalette> {
    public:
        using CComContainedObject::CComContainedObject;
        int Colour() override { return GetOwner()->colour; }
    };

    int queries = 0;
    int colour = 0x5A;
    CPort m_port{this};
};

TEST(ComObjectTest, ContainedObjectCountsWithoutOwningAndAsksItsOwner) {
    CPalette palette;
    IColour* port = &palette.m_port;
    EXPECT_EQ(port->Colour(), 0x5A);
    EXPECT_EQ(port->Release(), 0u) << "the count stops at zero";
    EXPECT_EQ(port->AddRef(), 1u);
    void* out = nullptr;
    EXPECT_EQ(port->QueryInterface(IID_IColour, &out), S_OK);
    EXPECT_EQ(out, port);
    EXPECT_EQ(port->QueryInterface(IID_IShape, &out), E_INVALIDARG) << "the owner's answer";
    EXPECT_EQ(palette.queries, 2);
    EXPECT_EQ(port->Release(), 1u);
    EXPECT_EQ(port->Release(), 0u);
    EXPECT_EQ(port->Release(), 0u);
    EXPECT_EQ(port->Colour(), 0x5A) << "the last Release freed nothing";
}

// A counted object without interfaces whose maker adds the first reference.
class CLateHeld final : public CComRefCounted {
public:
    explicit CLateHeld(int* destroyed) : CComRefCounted(0), m_destroyed(destroyed) {}

private:
    ~CLateHeld() override { ++*m_destroyed; }
    int* m_destroyed;
};

TEST(ComObjectTest, CountStartingAtZeroDeletesWhenTheFirstHolderLetsGo) {
    int destroyed = 0;
    auto* held = new CLateHeld(&destroyed);
    EXPECT_EQ(held->AddRef(), 1u);
    EXPECT_EQ(held->AddRef(), 2u);
    EXPECT_EQ(held->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(held->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

} // namespace com_test
} // namespace
