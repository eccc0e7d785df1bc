/*
 * Connects to UI Automation, attaches to a taskbar window's element, and reads its visible
 * controls and reports their changes. EnsureConnected must come first, because the other calls use
 * automation_. It creates the connection and a cached query that fetches the six properties read
 * later. AttachRoot sets root_, which Subscribe and ReadControls both need. Subscribe registers a
 * sink that calls a signal on structure changes and on bounds or offscreen changes. ReadControls
 * returns controls that are on screen, non-empty and from other processes. Disconnect drops the
 * handlers and the root, and Release drops the query and the connection.
 */
#include "tray/windows/TaskbarAutomationSession.h"

#include <string>

#include "tray/drawing/Graphics.h"

namespace Tovra::Tray::Windows {

namespace {

// Converts a BSTR to UTF-8 in two passes: the first call measures the size and the second writes
// into the sized string. A null or zero-length BSTR gives an empty string, and so does a failed
// measuring call that returns 0.
std::string FromBstr(BSTR text) {
    if (!text) return {};
    const int length = static_cast<int>(SysStringLen(text));
    if (length == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

// A cached string property, freed after reading; empty when absent or failing.
template <typename Getter>
std::string CachedString(Getter get) {
    // Starts as null so that the free below only runs when the getter handed back a string. The
    // string is freed even when the getter reports failure.
    BSTR text = nullptr;
    const HRESULT result = get(&text);
    std::string value = SUCCEEDED(result) ? FromBstr(text) : std::string();
    if (text) SysFreeString(text);
    return value;
}

}  // namespace

// IUnknown resolves to the same structure-handler pointer on every query, so identity comparisons
// through IUnknown stay consistent.
HRESULT STDMETHODCALLTYPE TaskbarEventSink::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, Uia::IID_IUIAutomationStructureChangedEventHandler)) {
        *object = static_cast<Uia::IUIAutomationStructureChangedEventHandler*>(this);
    } else if (IsEqualGUID(iid, Uia::IID_IUIAutomationPropertyChangedEventHandler)) {
        *object = static_cast<Uia::IUIAutomationPropertyChangedEventHandler*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Each successful query adds one reference, and the caller owns it.
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE TaskbarEventSink::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG STDMETHODCALLTYPE TaskbarEventSink::Release() {
    // acq_rel makes earlier writes from other threads visible before the last release deletes the
    // sink.
    const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// UI Automation calls this from its own threads; any exception from the signal is swallowed here.
void TaskbarEventSink::Fire() noexcept {
    try {
        if (signal_) signal_();
    } catch (...) {
        // Nothing may travel back into UI Automation.
    }
}

HRESULT STDMETHODCALLTYPE TaskbarEventSink::HandleStructureChangedEvent(Uia::IUIAutomationElement*,
                                                                        Uia::StructureChangeType, SAFEARRAY*) {
    Fire();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TaskbarEventSink::HandlePropertyChangedEvent(Uia::IUIAutomationElement*, Uia::PropertyId,
                                                                       VARIANT) {
    Fire();
    return S_OK;
}

// Returns the HRESULT for a multithreaded apartment; each successful call must be paired with
// Uninitialize.
std::int32_t UiaTaskbarSession::Initialize() { return CoInitializeEx(nullptr, COINIT_MULTITHREADED); }

void UiaTaskbarSession::Uninitialize() noexcept { CoUninitialize(); }

// Lazily connects and rebuilds the query whenever either part is missing, for example after
// Release or after CreateReadQuery failed.
void UiaTaskbarSession::EnsureConnected() {
    if (!automation_) Connect();
    if (!cacheRequest_ || !condition_) CreateReadQuery();
}

void UiaTaskbarSession::Connect() {
    ComPtr<Uia::IUIAutomation2> automation;
    Graphics::Check(CoCreateInstance(Uia::CLSID_CUIAutomation8, nullptr, CLSCTX_INPROC_SERVER, Uia::IID_IUIAutomation2,
                                     automation.PutVoid()),
                    "连接任务栏 UI Automation");
    if (!automation) throw InvalidOperationError("连接任务栏 UI Automation失败");
    // A hung shell must not hold the worker for long.
    Graphics::Check(automation->put_ConnectionTimeout(500), "设置 UI Automation 连接超时");
    Graphics::Check(automation->put_TransactionTimeout(750), "设置 UI Automation 事务超时");
    // Stored only after every step succeeds, so a failure leaves automation_ empty and the next
    // EnsureConnected tries again.
    automation_ = std::move(automation);
}

void UiaTaskbarSession::CreateReadQuery() {
    cacheRequest_.Reset();
    condition_.Reset();
    try {
        Graphics::Check(automation_->CreateCacheRequest(cacheRequest_.Put()), "创建任务栏缓存请求");
        if (!cacheRequest_) throw InvalidOperationError("创建任务栏缓存请求失败");
        // With no element mode, the returned elements carry only cached values, so every property
        // ReadControls reads must be added to this request.
        Graphics::Check(cacheRequest_->put_AutomationElementMode(Uia::AutomationElementModeNone), "设置任务栏缓存模式");
        // These are exactly the six properties ReadControls reads; reading any other property
        // needs an entry here too.
        for (const Uia::PropertyId property :
             {Uia::BoundingRectanglePropertyId, Uia::IsOffscreenPropertyId, Uia::ClassNamePropertyId,
              Uia::AutomationIdPropertyId, Uia::ControlTypePropertyId, Uia::ProcessIdPropertyId}) {
            Graphics::Check(cacheRequest_->AddProperty(property), "添加任务栏缓存属性");
        }
        // A true condition used as the tree filter lets the cache take in every element, not only
        // a filtered view.
        Graphics::Check(automation_->CreateTrueCondition(condition_.Put()), "创建任务栏查询条件");
        if (!condition_) throw InvalidOperationError("创建任务栏查询条件失败");
        Graphics::Check(cacheRequest_->put_TreeFilter(condition_.Get()), "设置任务栏缓存筛选");
    } catch (...) {
        cacheRequest_.Reset();
        condition_.Reset();
        throw;
    }
}

// taskbar is the window handle passed as void*, and automation_ must already be connected.
void UiaTaskbarSession::AttachRoot(void* taskbar) {
    ComPtr<Uia::IUIAutomationElement> root;
    const HRESULT result = automation_->ElementFromHandle(static_cast<HWND>(taskbar), root.Put());
    Graphics::Check(result, "获取任务栏 UI Automation 元素");
    if (!root) throw ComError(E_FAIL, "获取任务栏 UI Automation 元素失败（空元素）");
    root_ = std::move(root);
}

void UiaTaskbarSession::Subscribe(std::function<void()> signal) {
    auto* sink = new TaskbarEventSink(std::move(signal));
    ComPtr<Uia::IUIAutomationStructureChangedEventHandler> structure;
    ComPtr<Uia::IUIAutomationPropertyChangedEventHandler> property;
    const HRESULT structureResult =
        sink->QueryInterface(Uia::IID_IUIAutomationStructureChangedEventHandler, structure.PutVoid());
    const HRESULT propertyResult =
        sink->QueryInterface(Uia::IID_IUIAutomationPropertyChangedEventHandler, property.PutVoid());
    sink->Release();  // the two queried references keep it until UI Automation holds its own
    Graphics::Check(structureResult, "注册任务栏结构变更");
    Graphics::Check(propertyResult, "注册任务栏位置变更");
    // Subtree scope covers the root and all of its descendants, and no cache request is attached
    // to the events.
    Graphics::Check(automation_->AddStructureChangedEventHandler(root_.Get(), Uia::TreeScopeSubtree, nullptr,
                                                                 structure.Get()),
                    "注册任务栏结构变更");
    // Only bounds and offscreen changes fire the signal; the count 2 passed below must match this
    // array.
    Uia::PropertyId properties[] = {Uia::BoundingRectanglePropertyId, Uia::IsOffscreenPropertyId};
    Graphics::Check(automation_->AddPropertyChangedEventHandlerNativeArray(root_.Get(), Uia::TreeScopeSubtree, nullptr,
                                                                           property.Get(), properties, 2),
                    "注册任务栏位置变更");
}

std::vector<TaskbarControl> UiaTaskbarSession::ReadControls() {
    ComPtr<Uia::IUIAutomationElementArray> found;
    // Descendants scope leaves out the root element itself.
    Graphics::Check(root_->FindAllBuildCache(Uia::TreeScopeDescendants, condition_.Get(), cacheRequest_.Get(),
                                             found.Put()),
                    "读取任务栏元素");
    std::vector<TaskbarControl> controls;
    if (!found) return controls;
    int length = 0;
    Graphics::Check(found->get_Length(&length), "读取任务栏元素数量");
    // Elements owned by this process are skipped below.
    const int ownProcess = static_cast<int>(GetCurrentProcessId());
    controls.reserve(static_cast<std::size_t>(length > 0 ? length : 0));
    for (int i = 0; i < length; ++i) {
        ComPtr<Uia::IUIAutomationElement> element;
        Graphics::Check(found->GetElement(i, element.Put()), "读取任务栏元素");
        if (!element) continue;
        BOOL offscreen = FALSE;
        Graphics::Check(element->get_CachedIsOffscreen(&offscreen), "读取任务栏元素可见性");
        if (offscreen) continue;
        int processId = 0;
        Graphics::Check(element->get_CachedProcessId(&processId), "读取任务栏元素进程");
        if (processId == ownProcess) continue;  // the strip window itself
        RECT rect{};
        Graphics::Check(element->get_CachedBoundingRectangle(&rect), "读取任务栏元素位置");
        // Empty or inverted rectangles are skipped; for example, left = right = 100 has no width.
        if (rect.right <= rect.left || rect.bottom <= rect.top) continue;
        Uia::ControlTypeId type = 0;
        Graphics::Check(element->get_CachedControlType(&type), "读取任务栏元素类型");
        TaskbarControl control{};
        control.Bounds = Bounds{rect.left, rect.top, rect.right, rect.bottom};
        // Button, menu item and split button elements count as buttons; every other type counts as
        // a non-button.
        control.Button = type == Uia::ButtonControlTypeId || type == Uia::MenuItemControlTypeId ||
                         type == Uia::SplitButtonControlTypeId;
        control.Id = CachedString([&](BSTR* out) { return element->get_CachedAutomationId(out); });
        control.ClassName = CachedString([&](BSTR* out) { return element->get_CachedClassName(out); });
        controls.push_back(std::move(control));
    }
    return controls;
}

void UiaTaskbarSession::Disconnect() noexcept {
    // Does nothing when no root is attached; the connection and the query stay, so reattaching
    // only needs AttachRoot and Subscribe.
    if (!root_) return;
    if (automation_) automation_->RemoveAllEventHandlers();  // its failure changes nothing here
    root_.Reset();
}

// root_ is left as it is. Disconnect should run first, because once automation_ is gone Disconnect
// can no longer remove the handlers.
void UiaTaskbarSession::Release() noexcept {
    cacheRequest_.Reset();
    condition_.Reset();
    automation_.Reset();
}

}  // namespace Tovra::Tray::Windows
