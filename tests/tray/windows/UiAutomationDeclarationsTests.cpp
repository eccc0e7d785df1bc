/*
 * Checks that the hand-declared UI Automation interfaces call through the slots the published
 * interfaces use, and that TaskbarEventSink behaves as one COM object. A FakeObject stands where a
 * COM object would be: its first word points at a Vtable filled with Trap. Each test puts
 * Record<Slot> only at the slots it expects, calls the declared method through As<Interface>, and
 * reads Hit back. The sink test calls both handler interfaces, counts the signals, races AddRef
 * and Release on several threads and releases the sink down to zero.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "tray/windows/TaskbarAutomationSession.h"
#include "tray/windows/UiAutomation.h"

// The declared interfaces are checked against the slot numbers of the published interfaces: each
// call goes through a hand-built table whose only live entries sit at the documented slots, so a
// method declared one place off lands on a trap instead.
namespace Tovra::Tray::Windows {
namespace {

// Its layout mirrors a COM object, whose first pointer is its method table. Casting its address to
// an interface therefore makes each virtual call index Table, and Hit stays -1 until a call lands.
struct FakeObject {
    void** Table;
    int Hit = -1;
};

// This is wide enough for the highest slot used, 75.
constexpr int Slots = 80;

// Every slot traps unless a test puts a function there; the trap records -2.
HRESULT STDMETHODCALLTYPE Trap(FakeObject* self) {
    // -2 is never a slot number, so a call through a wrong slot is told apart both from a right
    // slot and from no call at all.
    self->Hit = -2;
    return E_UNEXPECTED;
}

// The parameter types mirror the called method's arguments so that the entry matches the call's
// signature. Each Slot instantiates a distinct function that records its own number.
template <int Slot, typename... Args>
HRESULT STDMETHODCALLTYPE Record(FakeObject* self, Args...) {
    self->Hit = Slot;
    return S_OK;
}

struct Vtable {
    std::array<void*, Slots> Entries{};
    // Every entry starts as Trap, including slots 0 to 2 where IUnknown's methods sit.
    Vtable() { Entries.fill(reinterpret_cast<void*>(&Trap)); }
    template <int Slot, typename... Args>
    void Set() {
        Entries[Slot] = reinterpret_cast<void*>(&Record<Slot, Args...>);
    }
};

template <typename Interface>
Interface* As(FakeObject& object) {
    return reinterpret_cast<Interface*>(&object);
}

TEST(UiAutomationDeclarations, AutomationSlots) {
    Vtable table;
    table.Set<6, HWND, void*>();
    table.Set<20, void*>();
    table.Set<21, void*>();
    table.Set<34, void*, int, void*, void*, int*, int>();
    table.Set<37, void*, int, void*, void*>();
    table.Set<41>();
    table.Set<61, DWORD>();
    table.Set<63, DWORD>();
    FakeObject object{table.Entries.data()};
    auto* automation = As<Uia::IUIAutomation2>(object);

    Uia::IUIAutomationElement* element = nullptr;
    automation->ElementFromHandle(nullptr, &element);
    EXPECT_EQ(object.Hit, 6);
    Uia::IUIAutomationCacheRequest* request = nullptr;
    automation->CreateCacheRequest(&request);
    EXPECT_EQ(object.Hit, 20);
    Uia::IUIAutomationCondition* condition = nullptr;
    automation->CreateTrueCondition(&condition);
    EXPECT_EQ(object.Hit, 21);
    Uia::PropertyId properties[] = {Uia::BoundingRectanglePropertyId};
    automation->AddPropertyChangedEventHandlerNativeArray(nullptr, Uia::TreeScopeSubtree, nullptr, nullptr, properties, 1);
    EXPECT_EQ(object.Hit, 34);
    automation->AddStructureChangedEventHandler(nullptr, Uia::TreeScopeSubtree, nullptr, nullptr);
    EXPECT_EQ(object.Hit, 37);
    automation->RemoveAllEventHandlers();
    EXPECT_EQ(object.Hit, 41);
    automation->put_ConnectionTimeout(500);
    EXPECT_EQ(object.Hit, 61);
    automation->put_TransactionTimeout(750);
    EXPECT_EQ(object.Hit, 63);
}

TEST(UiAutomationDeclarations, ElementArrayAndCacheRequestSlots) {
    Vtable table;
    table.Set<8, int, void*, void*, void*>();
    table.Set<52, int*>();
    table.Set<53, int*>();
    table.Set<61, BSTR*>();
    table.Set<62, BSTR*>();
    table.Set<70, BOOL*>();
    table.Set<75, RECT*>();
    FakeObject object{table.Entries.data()};
    auto* element = As<Uia::IUIAutomationElement>(object);
    Uia::IUIAutomationElementArray* found = nullptr;
    element->FindAllBuildCache(Uia::TreeScopeDescendants, nullptr, nullptr, &found);
    EXPECT_EQ(object.Hit, 8);
    int number = 0;
    element->get_CachedProcessId(&number);
    EXPECT_EQ(object.Hit, 52);
    element->get_CachedControlType(&number);
    EXPECT_EQ(object.Hit, 53);
    BSTR text = nullptr;
    element->get_CachedAutomationId(&text);
    EXPECT_EQ(object.Hit, 61);
    element->get_CachedClassName(&text);
    EXPECT_EQ(object.Hit, 62);
    BOOL offscreen = FALSE;
    element->get_CachedIsOffscreen(&offscreen);
    EXPECT_EQ(object.Hit, 70);
    RECT rect{};
    element->get_CachedBoundingRectangle(&rect);
    EXPECT_EQ(object.Hit, 75);

    Vtable arrayTable;
    arrayTable.Set<3, int*>();
    arrayTable.Set<4, int, void*>();
    FakeObject array{arrayTable.Entries.data()};
    As<Uia::IUIAutomationElementArray>(array)->get_Length(&number);
    EXPECT_EQ(array.Hit, 3);
    As<Uia::IUIAutomationElementArray>(array)->GetElement(0, nullptr);
    EXPECT_EQ(array.Hit, 4);

    Vtable requestTable;
    requestTable.Set<3, int>();
    requestTable.Set<9, void*>();
    requestTable.Set<11, int>();
    FakeObject request{requestTable.Entries.data()};
    auto* cache = As<Uia::IUIAutomationCacheRequest>(request);
    cache->AddProperty(Uia::ClassNamePropertyId);
    EXPECT_EQ(request.Hit, 3);
    cache->put_TreeFilter(nullptr);
    EXPECT_EQ(request.Hit, 9);
    cache->put_AutomationElementMode(Uia::AutomationElementModeNone);
    EXPECT_EQ(request.Hit, 11);
}

TEST(TaskbarEventSink, BothHandlersSignalAndShareOneCount) {
    std::atomic<int> signals{0};
    auto* sink = new TaskbarEventSink([&] { ++signals; });
    Uia::IUIAutomationStructureChangedEventHandler* structure = nullptr;
    Uia::IUIAutomationPropertyChangedEventHandler* property = nullptr;
    ASSERT_EQ(sink->QueryInterface(Uia::IID_IUIAutomationStructureChangedEventHandler, reinterpret_cast<void**>(&structure)), S_OK);
    ASSERT_EQ(sink->QueryInterface(Uia::IID_IUIAutomationPropertyChangedEventHandler, reinterpret_cast<void**>(&property)), S_OK);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(sink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // COM identity: asking for IUnknown must return the same pointer as the structure handler, or
    // two interfaces of one object would compare as different objects.
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(structure));  // one identity
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(sink->QueryInterface(Uia::IID_IUIAutomation, &other), E_NOINTERFACE);
    // A failed QueryInterface must also clear the out pointer, which is why it was seeded with a
    // non-null value.
    EXPECT_EQ(other, nullptr);

    // Called the way UI Automation calls them, through the interface tables.
    EXPECT_EQ(structure->HandleStructureChangedEvent(nullptr, Uia::StructureChangeType{}, nullptr), S_OK);
    VARIANT value{};
    EXPECT_EQ(property->HandlePropertyChangedEvent(nullptr, Uia::BoundingRectanglePropertyId, value), S_OK);
    // Each handler call gives one signal, and both handlers reach the same callback: 1 + 1 = 2.
    EXPECT_EQ(signals.load(), 2);

    // UI Automation's threads add and drop references at once.
    std::vector<std::thread> threads;
    // Four threads times 10000 iterations give the 40000 extra signals expected below. The
    // concurrent AddRef and Release pairs would show up as a wrong count in the final releases if
    // the count were not kept consistently.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                property->AddRef();
                structure->HandleStructureChangedEvent(nullptr, Uia::StructureChangeType{}, nullptr);
                property->Release();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(signals.load(), 2 + 40000);
    unknown->Release();
    property->Release();
    // Four references were held: the creator's and one from each QueryInterface. Releasing the
    // IUnknown, property and structure pointers leaves 3, then 2, then 1.
    EXPECT_EQ(structure->Release(), 1u);  // the creator's own reference is the last
    EXPECT_EQ(sink->Release(), 0u);
}

}  // namespace
}  // namespace Tovra::Tray::Windows
