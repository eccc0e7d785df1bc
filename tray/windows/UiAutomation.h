/*
 * Declares by hand the UI Automation client COM interfaces that the taskbar reader calls, with
 * property, control-type, event and tree-scope ids as named constants. A call through these
 * structs lands on whatever function sits at the same vtable position in the real object, so each
 * method must keep its place; the trailing slot comments give that index. Each interface lists
 * slots only up to the last one the program needs, and IUIAutomation is complete because
 * IUIAutomation2 appends its slots after it. STDMETHODCALLTYPE keeps the COM calling convention,
 * which matters on 32-bit builds.
 */
#pragma once
#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

// The UI Automation client interfaces the taskbar reader calls. mingw-w64 ships none usable from
// C++, so they are declared here: every vtable slot up to the last one used, in the documented
// method order (IUnknown is slots 0-2). Slots never called take opaque pointers; only their
// position matters.
namespace Tovra::Tray::Windows::Uia {

using PropertyId = int;
using EventId = int;
using ControlTypeId = int;

// UI Automation property ids as the system defines them; a wrong value asks silently for a
// different property rather than failing to compile.
inline constexpr PropertyId BoundingRectanglePropertyId = 30001;
inline constexpr PropertyId ProcessIdPropertyId = 30002;
inline constexpr PropertyId ControlTypePropertyId = 30003;
inline constexpr PropertyId AutomationIdPropertyId = 30011;
inline constexpr PropertyId ClassNamePropertyId = 30012;
inline constexpr PropertyId IsOffscreenPropertyId = 30022;
// Control-type ids, as returned by get_CachedControlType for comparison.
inline constexpr ControlTypeId ButtonControlTypeId = 50000;
inline constexpr ControlTypeId MenuItemControlTypeId = 50011;
inline constexpr ControlTypeId SplitButtonControlTypeId = 50031;
// Event ids for the structure-changed and property-changed subscriptions.
inline constexpr EventId StructureChangedEventId = 20002;
inline constexpr EventId PropertyChangedEventId = 20004;
// Tree scopes are bit flags: the descendants scope leaves out the element itself, while the
// subtree scope takes in the element, its children and its descendants.
inline constexpr int TreeScopeDescendants = 4;
inline constexpr int TreeScopeSubtree = 7;
// With element mode None, elements built from a cache request carry only cached values and hold no
// live reference, so their Current getters cannot be used on them; only the Cached getters and the
// cached property values can.
inline constexpr int AutomationElementModeNone = 0;

// The class id is the one to create through CoCreateInstance; the interface ids are the ones to
// pass to it or to QueryInterface, and each must match the real interface, since these structs
// carry no id of their own.
inline constexpr GUID CLSID_CUIAutomation8{0xe22ad333, 0xb25f, 0x460c, {0x83, 0xd0, 0x05, 0x81, 0x10, 0x73, 0x95, 0xc9}};
inline constexpr GUID IID_IUIAutomation{0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
// IUIAutomation2 is reached by asking the created object for this id; it adds the timeout
// settings.
inline constexpr GUID IID_IUIAutomation2{0x34723aff, 0x0c9d, 0x49d0, {0x98, 0x96, 0x7a, 0xb5, 0x2d, 0xf8, 0xcd, 0x8a}};
inline constexpr GUID IID_IUIAutomationElement{0xd22108aa, 0x8ac5, 0x49a5, {0x83, 0x7b, 0x37, 0xbb, 0xb3, 0xd7, 0x59, 0x1e}};
inline constexpr GUID IID_IUIAutomationElementArray{0x14314595, 0xb4bc, 0x4055, {0x95, 0xf2, 0x58, 0xf2, 0xe4, 0x2c, 0x98, 0x55}};
inline constexpr GUID IID_IUIAutomationCacheRequest{0xb32a92b5, 0xbc25, 0x4078, {0x9c, 0x08, 0xd7, 0xee, 0x95, 0xc4, 0x8e, 0x03}};
inline constexpr GUID IID_IUIAutomationCondition{0x352ffba8, 0x0973, 0x437c, {0xa6, 0x1f, 0xf6, 0x4c, 0xaf, 0xd8, 0x1d, 0xf9}};
// The two handler ids are those that a handler object implemented by the program must answer in
// its own QueryInterface when UI Automation asks for the interface.
inline constexpr GUID IID_IUIAutomationStructureChangedEventHandler{
    0xe81d1b4e, 0x11c5, 0x42f8, {0x97, 0x54, 0xe7, 0x03, 0x6c, 0x79, 0xf0, 0x54}};
inline constexpr GUID IID_IUIAutomationPropertyChangedEventHandler{
    0x40cd37d4, 0xc756, 0x4b0c, {0x8c, 0x6f, 0xbd, 0xdf, 0xeb, 0x13, 0xb5, 0x0c}};

// A condition is only created and passed on, never called, so no methods beyond IUnknown are
// declared.
struct IUIAutomationCondition : IUnknown {};

// Slots 3 to 11 in the system's order; properties added here are the only ones an element found
// with this request can report through its Cached getters.
struct IUIAutomationCacheRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE AddProperty(PropertyId propertyId) = 0;             // 3
    virtual HRESULT STDMETHODCALLTYPE AddPattern(int patternId) = 0;                      // 4
    virtual HRESULT STDMETHODCALLTYPE Clone(IUIAutomationCacheRequest** clone) = 0;       // 5
    virtual HRESULT STDMETHODCALLTYPE get_TreeScope(int* scope) = 0;                      // 6
    virtual HRESULT STDMETHODCALLTYPE put_TreeScope(int scope) = 0;                       // 7
    virtual HRESULT STDMETHODCALLTYPE get_TreeFilter(IUIAutomationCondition** filter) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE put_TreeFilter(IUIAutomationCondition* filter) = 0;   // 9
    virtual HRESULT STDMETHODCALLTYPE get_AutomationElementMode(int* mode) = 0;           // 10
    virtual HRESULT STDMETHODCALLTYPE put_AutomationElementMode(int mode) = 0;            // 11
};

// Declared ahead because the element's search returns an array and the array hands back elements.
struct IUIAutomationElementArray;

// Runs up to slot 75, the last getter used; everything after it is left out, which holds only as
// long as no later slot is ever called.
struct IUIAutomationElement : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;                          // 3
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** id) = 0;         // 4
    virtual HRESULT STDMETHODCALLTYPE FindFirst(int, void*, void**) = 0;        // 5
    virtual HRESULT STDMETHODCALLTYPE FindAll(int, void*, void**) = 0;          // 6
    virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache(int, void*, void*, void**) = 0;  // 7
    // The one search with real types: it returns all elements within the scope that meet the
    // condition, each filled with the properties of the cache request.
    virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(int scope, IUIAutomationCondition* condition,
                                                        IUIAutomationCacheRequest* cacheRequest,
                                                        IUIAutomationElementArray** found) = 0;  // 8
    // Declared with opaque or untyped parameters because only the slot position is needed; calling
    // these would need their real signatures.
    virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache(void*, void**) = 0;     // 9
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(int, VARIANT*) = 0;  // 10
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(int, BOOL, VARIANT*) = 0;  // 11
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(int, VARIANT*) = 0;  // 12
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(int, BOOL, VARIANT*) = 0;  // 13
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int, REFIID, void**) = 0;  // 14
    virtual HRESULT STDMETHODCALLTYPE GetCachedPatternAs(int, REFIID, void**) = 0;   // 15
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPattern(int, IUnknown**) = 0;   // 16
    virtual HRESULT STDMETHODCALLTYPE GetCachedPattern(int, IUnknown**) = 0;    // 17
    virtual HRESULT STDMETHODCALLTYPE GetCachedParent(void**) = 0;              // 18
    virtual HRESULT STDMETHODCALLTYPE GetCachedChildren(void**) = 0;            // 19
    virtual HRESULT STDMETHODCALLTYPE get_CurrentProcessId(int*) = 0;           // 20
    virtual HRESULT STDMETHODCALLTYPE get_CurrentControlType(int*) = 0;         // 21
    virtual HRESULT STDMETHODCALLTYPE get_CurrentLocalizedControlType(BSTR*) = 0;  // 22
    virtual HRESULT STDMETHODCALLTYPE get_CurrentName(BSTR*) = 0;               // 23
    virtual HRESULT STDMETHODCALLTYPE get_CurrentAcceleratorKey(BSTR*) = 0;     // 24
    virtual HRESULT STDMETHODCALLTYPE get_CurrentAccessKey(BSTR*) = 0;          // 25
    virtual HRESULT STDMETHODCALLTYPE get_CurrentHasKeyboardFocus(BOOL*) = 0;   // 26
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsKeyboardFocusable(BOOL*) = 0;  // 27
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsEnabled(BOOL*) = 0;          // 28
    virtual HRESULT STDMETHODCALLTYPE get_CurrentAutomationId(BSTR*) = 0;       // 29
    virtual HRESULT STDMETHODCALLTYPE get_CurrentClassName(BSTR*) = 0;          // 30
    virtual HRESULT STDMETHODCALLTYPE get_CurrentHelpText(BSTR*) = 0;           // 31
    virtual HRESULT STDMETHODCALLTYPE get_CurrentCulture(int*) = 0;             // 32
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsControlElement(BOOL*) = 0;   // 33
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsContentElement(BOOL*) = 0;   // 34
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsPassword(BOOL*) = 0;         // 35
    virtual HRESULT STDMETHODCALLTYPE get_CurrentNativeWindowHandle(void**) = 0;  // 36
    virtual HRESULT STDMETHODCALLTYPE get_CurrentItemType(BSTR*) = 0;           // 37
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsOffscreen(BOOL*) = 0;        // 38
    virtual HRESULT STDMETHODCALLTYPE get_CurrentOrientation(int*) = 0;         // 39
    virtual HRESULT STDMETHODCALLTYPE get_CurrentFrameworkId(BSTR*) = 0;        // 40
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsRequiredForForm(BOOL*) = 0;  // 41
    virtual HRESULT STDMETHODCALLTYPE get_CurrentItemStatus(BSTR*) = 0;         // 42
    virtual HRESULT STDMETHODCALLTYPE get_CurrentBoundingRectangle(RECT*) = 0;  // 43
    virtual HRESULT STDMETHODCALLTYPE get_CurrentLabeledBy(void**) = 0;         // 44
    virtual HRESULT STDMETHODCALLTYPE get_CurrentAriaRole(BSTR*) = 0;           // 45
    virtual HRESULT STDMETHODCALLTYPE get_CurrentAriaProperties(BSTR*) = 0;     // 46
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsDataValidForForm(BOOL*) = 0;  // 47
    virtual HRESULT STDMETHODCALLTYPE get_CurrentControllerFor(void**) = 0;     // 48
    virtual HRESULT STDMETHODCALLTYPE get_CurrentDescribedBy(void**) = 0;       // 49
    virtual HRESULT STDMETHODCALLTYPE get_CurrentFlowsTo(void**) = 0;           // 50
    virtual HRESULT STDMETHODCALLTYPE get_CurrentProviderDescription(BSTR*) = 0;  // 51
    // The cached getters start at slot 52, right after the current ones, and read values fetched
    // when the element was built from a cache request.
    virtual HRESULT STDMETHODCALLTYPE get_CachedProcessId(int* processId) = 0;  // 52
    virtual HRESULT STDMETHODCALLTYPE get_CachedControlType(ControlTypeId* controlType) = 0;  // 53
    virtual HRESULT STDMETHODCALLTYPE get_CachedLocalizedControlType(BSTR*) = 0;  // 54
    virtual HRESULT STDMETHODCALLTYPE get_CachedName(BSTR*) = 0;                // 55
    virtual HRESULT STDMETHODCALLTYPE get_CachedAcceleratorKey(BSTR*) = 0;      // 56
    virtual HRESULT STDMETHODCALLTYPE get_CachedAccessKey(BSTR*) = 0;           // 57
    virtual HRESULT STDMETHODCALLTYPE get_CachedHasKeyboardFocus(BOOL*) = 0;    // 58
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsKeyboardFocusable(BOOL*) = 0;  // 59
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsEnabled(BOOL*) = 0;           // 60
    virtual HRESULT STDMETHODCALLTYPE get_CachedAutomationId(BSTR* automationId) = 0;  // 61
    virtual HRESULT STDMETHODCALLTYPE get_CachedClassName(BSTR* className) = 0;  // 62
    virtual HRESULT STDMETHODCALLTYPE get_CachedHelpText(BSTR*) = 0;            // 63
    virtual HRESULT STDMETHODCALLTYPE get_CachedCulture(int*) = 0;              // 64
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsControlElement(BOOL*) = 0;    // 65
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsContentElement(BOOL*) = 0;    // 66
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsPassword(BOOL*) = 0;          // 67
    virtual HRESULT STDMETHODCALLTYPE get_CachedNativeWindowHandle(void**) = 0;  // 68
    virtual HRESULT STDMETHODCALLTYPE get_CachedItemType(BSTR*) = 0;            // 69
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsOffscreen(BOOL* offscreen) = 0;  // 70
    virtual HRESULT STDMETHODCALLTYPE get_CachedOrientation(int*) = 0;          // 71
    virtual HRESULT STDMETHODCALLTYPE get_CachedFrameworkId(BSTR*) = 0;         // 72
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsRequiredForForm(BOOL*) = 0;   // 73
    virtual HRESULT STDMETHODCALLTYPE get_CachedItemStatus(BSTR*) = 0;          // 74
    // The last declared slot of the element interface.
    virtual HRESULT STDMETHODCALLTYPE get_CachedBoundingRectangle(RECT* bounds) = 0;  // 75
};

// Valid indexes run from 0 to length minus one; each element returned is a COM reference the
// caller has to release.
struct IUIAutomationElementArray : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;                           // 3
    virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationElement** element) = 0;  // 4
};

// An enum with no named values but an int underlying type, so any change type the system sends
// fits and the parameter keeps the size of the real one.
enum StructureChangeType : int {};

// Implemented by the program and registered through AddStructureChangedEventHandler; slot 3 is its
// only method.
struct IUIAutomationStructureChangedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE HandleStructureChangedEvent(IUIAutomationElement* sender,
                                                                  StructureChangeType changeType,
                                                                  SAFEARRAY* runtimeId) = 0;  // 3
};

// The new value arrives as a VARIANT by value, so the parameter list must match the real signature
// exactly for the stack or registers to line up.
struct IUIAutomationPropertyChangedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE HandlePropertyChangedEvent(IUIAutomationElement* sender, PropertyId propertyId,
                                                                 VARIANT newValue) = 0;  // 3
};

// Declared in full from slot 3 to slot 57, because a missing slot here would shift every
// IUIAutomation2 slot that follows.
struct IUIAutomation : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CompareElements(void*, void*, BOOL*) = 0;      // 3
    virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(void*, void*, BOOL*) = 0;    // 4
    virtual HRESULT STDMETHODCALLTYPE GetRootElement(void**) = 0;                    // 5
    // The entry point from a window handle to its automation element, from which searches and
    // subscriptions start.
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND window, IUIAutomationElement** element) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT, void**) = 0;            // 7
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(void**) = 0;                 // 8
    virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(void*, void**) = 0;   // 9
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(HWND, void*, void**) = 0;  // 10
    virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(POINT, void*, void**) = 0;  // 11
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(void*, void**) = 0;  // 12
    virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker(void*, void**) = 0;           // 13
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(void**) = 0;             // 14
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker(void**) = 0;             // 15
    virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker(void**) = 0;                 // 16
    virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition(void**) = 0;              // 17
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition(void**) = 0;          // 18
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition(void**) = 0;          // 19
    // A cache request made here is filled with AddProperty and put_AutomationElementMode before it
    // is handed to a search or a subscription.
    virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest(IUIAutomationCacheRequest** request) = 0;  // 20
    // The true condition matches every element, so a search with it is filtered only by its scope
    // and by the program's own checks of the cached values.
    virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition(IUIAutomationCondition** condition) = 0;  // 21
    virtual HRESULT STDMETHODCALLTYPE CreateFalseCondition(void**) = 0;              // 22
    virtual HRESULT STDMETHODCALLTYPE CreatePropertyCondition(int, VARIANT, void**) = 0;  // 23
    virtual HRESULT STDMETHODCALLTYPE CreatePropertyConditionEx(int, VARIANT, int, void**) = 0;  // 24
    virtual HRESULT STDMETHODCALLTYPE CreateAndCondition(void*, void*, void**) = 0;  // 25
    virtual HRESULT STDMETHODCALLTYPE CreateAndConditionFromArray(SAFEARRAY*, void**) = 0;  // 26
    virtual HRESULT STDMETHODCALLTYPE CreateAndConditionFromNativeArray(void**, int, void**) = 0;  // 27
    virtual HRESULT STDMETHODCALLTYPE CreateOrCondition(void*, void*, void**) = 0;   // 28
    virtual HRESULT STDMETHODCALLTYPE CreateOrConditionFromArray(SAFEARRAY*, void**) = 0;  // 29
    virtual HRESULT STDMETHODCALLTYPE CreateOrConditionFromNativeArray(void**, int, void**) = 0;  // 30
    virtual HRESULT STDMETHODCALLTYPE CreateNotCondition(void*, void**) = 0;         // 31
    virtual HRESULT STDMETHODCALLTYPE AddAutomationEventHandler(int, void*, int, void*, void*) = 0;  // 32
    virtual HRESULT STDMETHODCALLTYPE RemoveAutomationEventHandler(int, void*, void*) = 0;  // 33
    // Takes the property ids as a plain pointer and count, so no SAFEARRAY has to be built as the
    // SAFEARRAY form at slot 35 would need.
    virtual HRESULT STDMETHODCALLTYPE AddPropertyChangedEventHandlerNativeArray(
        IUIAutomationElement* element, int scope, IUIAutomationCacheRequest* cacheRequest,
        IUIAutomationPropertyChangedEventHandler* handler, PropertyId* propertyArray, int propertyCount) = 0;  // 34
    virtual HRESULT STDMETHODCALLTYPE AddPropertyChangedEventHandler(void*, int, void*, void*, SAFEARRAY*) = 0;  // 35
    virtual HRESULT STDMETHODCALLTYPE RemovePropertyChangedEventHandler(void*, void*) = 0;  // 36
    // Subscribes a structure-changed handler for the element within the given scope, with the
    // cache request filling the sender's cached values.
    virtual HRESULT STDMETHODCALLTYPE AddStructureChangedEventHandler(
        IUIAutomationElement* element, int scope, IUIAutomationCacheRequest* cacheRequest,
        IUIAutomationStructureChangedEventHandler* handler) = 0;  // 37
    virtual HRESULT STDMETHODCALLTYPE RemoveStructureChangedEventHandler(void*, void*) = 0;  // 38
    virtual HRESULT STDMETHODCALLTYPE AddFocusChangedEventHandler(void*, void*) = 0;  // 39
    virtual HRESULT STDMETHODCALLTYPE RemoveFocusChangedEventHandler(void*) = 0;     // 40
    // Removes every handler registered through this automation object in one call.
    virtual HRESULT STDMETHODCALLTYPE RemoveAllEventHandlers() = 0;                  // 41
    virtual HRESULT STDMETHODCALLTYPE IntNativeArrayToSafeArray(int*, int, SAFEARRAY**) = 0;  // 42
    virtual HRESULT STDMETHODCALLTYPE IntSafeArrayToNativeArray(SAFEARRAY*, int**, int*) = 0;  // 43
    virtual HRESULT STDMETHODCALLTYPE RectToVariant(RECT, VARIANT*) = 0;             // 44
    virtual HRESULT STDMETHODCALLTYPE VariantToRect(VARIANT, RECT*) = 0;             // 45
    virtual HRESULT STDMETHODCALLTYPE SafeArrayToRectNativeArray(SAFEARRAY*, RECT**, int*) = 0;  // 46
    virtual HRESULT STDMETHODCALLTYPE CreateProxyFactoryEntry(void*, void**) = 0;    // 47
    virtual HRESULT STDMETHODCALLTYPE get_ProxyFactoryMapping(void**) = 0;           // 48
    virtual HRESULT STDMETHODCALLTYPE GetPropertyProgrammaticName(int, BSTR*) = 0;   // 49
    virtual HRESULT STDMETHODCALLTYPE GetPatternProgrammaticName(int, BSTR*) = 0;    // 50
    virtual HRESULT STDMETHODCALLTYPE PollForPotentialSupportedPatterns(void*, SAFEARRAY**, SAFEARRAY**) = 0;  // 51
    virtual HRESULT STDMETHODCALLTYPE PollForPotentialSupportedProperties(void*, SAFEARRAY**, SAFEARRAY**) = 0;  // 52
    virtual HRESULT STDMETHODCALLTYPE CheckNotSupported(VARIANT, BOOL*) = 0;          // 53
    virtual HRESULT STDMETHODCALLTYPE get_ReservedNotSupportedValue(IUnknown**) = 0;  // 54
    virtual HRESULT STDMETHODCALLTYPE get_ReservedMixedAttributeValue(IUnknown**) = 0;  // 55
    virtual HRESULT STDMETHODCALLTYPE ElementFromIAccessible(void*, int, void**) = 0;  // 56
    virtual HRESULT STDMETHODCALLTYPE ElementFromIAccessibleBuildCache(void*, int, void*, void**) = 0;  // 57
};

// Appends slots 58 to 63 directly after the complete IUIAutomation vtable.
struct IUIAutomation2 : IUIAutomation {
    virtual HRESULT STDMETHODCALLTYPE get_AutoSetFocus(BOOL*) = 0;                   // 58
    virtual HRESULT STDMETHODCALLTYPE put_AutoSetFocus(BOOL) = 0;                    // 59
    virtual HRESULT STDMETHODCALLTYPE get_ConnectionTimeout(DWORD*) = 0;             // 60
    // Both timeouts are in milliseconds and bound how long calls into an unresponsive provider
    // wait before failing.
    virtual HRESULT STDMETHODCALLTYPE put_ConnectionTimeout(DWORD milliseconds) = 0;  // 61
    virtual HRESULT STDMETHODCALLTYPE get_TransactionTimeout(DWORD*) = 0;            // 62
    virtual HRESULT STDMETHODCALLTYPE put_TransactionTimeout(DWORD milliseconds) = 0;  // 63
};

}  // namespace Tovra::Tray::Windows::Uia
