/*
 * Runs the WebView2 control inside the main window and connects its events to PageHost. Creation
 * is a chain of asynchronous steps: environment, controller, view with its handlers, bridge
 * script, then navigation to the entry page; each step starts the next from its completion
 * callback. Until the first success or failure the outcome goes to the Ready callback; after that,
 * a failure leaves the page marked as released. The same chain runs again when a released page is
 * shown or the browser process has died, so whatever must survive a remake is kept in members
 * outside the COM references.
 */
#include "windows/webview2_page.h"

#include <windows.h>

#include <objbase.h>
#include <shlwapi.h>

#include <atomic>
#include <type_traits>
#include <utility>

#include "WebView2.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_error.h"
#include "windows/unresponsive_page.h"

namespace nimbrel::windows_desktop {
namespace {

// Holds one reference to a COM object.
template <typename Interface>
class ComRef {
  public:
    ComRef() = default;
    // A copy would release the same reference twice.
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { reset(); }

    // Takes a new reference of its own to `object`.
    void hold(Interface* object) {
        // The new reference is taken before the old one is dropped; in the other order, holding
        // the same object again could destroy it in between.
        if (object != nullptr) object->AddRef();
        reset();
        object_ = object;
    }
    // For calls that hand out a reference: the caller owns it.
    Interface** receive() {
        // The old reference is released first, since the callee overwrites the pointer without
        // looking at it. If the call then fails and writes nothing, the holder is simply empty.
        reset();
        return &object_;
    }
    void reset() {
        if (object_ != nullptr) object_->Release();
        object_ = nullptr;
    }
    Interface* get() const { return object_; }
    Interface* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    Interface* object_ = nullptr;
};

// A WebView2 callback (its handler interfaces have one method, Invoke) around a function.
// COM objects end themselves in Release, never through a base pointer's destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface, typename... Args>
class Handler final : public Interface {
  public:
    Handler(const IID& iid, std::function<HRESULT(Args...)> invoke)
        : iid_(iid), invoke_(std::move(invoke)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        // Only the identity interface and the one callback interface are offered. The pointer
        // handed out counts as a reference of the caller's, hence the AddRef.
        if (iid != IID_IUnknown && iid != iid_) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the member is gone once the object has deleted
        // itself.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

  private:
    // Starts at 1 for the creator, which with_handler gives up.
    std::atomic<ULONG> references_{1};
    const IID iid_;
    std::function<HRESULT(Args...)> invoke_;
};
#pragma GCC diagnostic pop

// Makes a handler and gives up the creator's reference once `use` has taken its own.
template <typename Interface, typename... Args>
HRESULT with_handler(const IID& iid, std::type_identity_t<std::function<HRESULT(Args...)>> invoke,
                     const std::type_identity_t<std::function<HRESULT(Interface*)>>& use) {
    // The count starts at 1, a registration that succeeds raises it to 2, and the Release below
    // leaves 1 for the web view. If `use` fails without keeping the handler, the same Release
    // takes it to 0 and frees it.
    auto* handler = new Handler<Interface, Args...>(iid, std::move(invoke));
    const HRESULT result = use(handler);
    handler->Release();
    return result;
}

// Registers `on_event` for one of the view's events, through its add_... method.
template <typename EventArgs, typename EventHandler>
HRESULT listen(ICoreWebView2* view, const IID& iid,
               HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(EventHandler*,
                                                               EventRegistrationToken*),
               std::type_identity_t<std::function<HRESULT(EventArgs*)>> on_event) {
    EventRegistrationToken token{};
    return with_handler<EventHandler, ICoreWebView2*, EventArgs*>(
        iid,
        [on_event = std::move(on_event)](ICoreWebView2*, EventArgs* args) {
            return on_event(args);
        },
        [&](EventHandler* handler) { return (view->*add)(handler, &token); });
}

// A string the web view handed out, which the caller frees.
std::string take_string(LPWSTR text) {
    // The text is copied before the buffer is freed. Null gives an empty string, which
    // allows_navigation refuses.
    std::string copy = text != nullptr ? narrow(text) : std::string();
    ::CoTaskMemFree(text);
    return copy;
}

// The cast keeps the 32 bits of the HRESULT, so WebView2 failures and Win32 errors share one text
// function.
std::string hresult_text(HRESULT result) {
    return win32_error_text(static_cast<DWORD>(result));
}

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using BrowserVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// A full path beside the executable makes LoadLibraryW load that very file instead of searching
// the DLL directories by name.
std::filesystem::path loader_beside_program() {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
    path.resize(length);
    return std::filesystem::path(path).parent_path() / L"WebView2Loader.dll";
}

// The page is in one of three states: being made (no controller, not released), live (controller
// held), or released (released_ set, made on the next show). The operations that need a controller
// do nothing without one. The callbacks registered with the web view capture a bare `this`, so the
// object has to stay alive while they can still run.
class WebView2PageImpl final : public WebView2Page {
  public:
    WebView2PageImpl(Win32MainWindow& window, PageHost& host) : window_(window), host_(host) {}

    std::expected<void, std::string> begin(const std::filesystem::path& user_data, Ready ready);
    void begin_in(ICoreWebView2Environment* environment, Ready ready) {
        ready_ = std::move(ready);
        // The environment is captured without a reference, and close_view drops the one that
        // on_environment took. The caller therefore has to keep the environment alive for as long
        // as the page may be made again.
        make_environment_ = [this, environment] { return on_environment(S_OK, environment); };
        make_environment_();
    }

    void fit(const RECT& bounds) override {
        if (controller_) controller_->put_Bounds(bounds);
    }
    void set_zoom(double zoom) override {
        // Remembered even without a controller, because on_controller applies it to each new one:
        // a zoom of 1.25 set while the view is released is in force when it returns.
        zoom_ = zoom;
        if (controller_) controller_->put_ZoomFactor(zoom_);
    }
    void take_focus() override {
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    void window_moved() override {
        // The web view places its popups by screen position and does not notice by itself that the
        // parent window moved.
        if (controller_) controller_->NotifyParentWindowPositionChanged();
    }
    void shown(bool visible) override;
    void let_go() override;
    void post(std::uint64_t page, const std::string& message_json) override {
        // Checked at delivery, not when the answer was produced: one tagged for document 3 is
        // dropped if document 4 has started by now. Without a view there is nothing to deliver to.
        if (view_ && host_.is_current(page))
            view_->PostWebMessageAsJson(wide(message_json).c_str());
    }

  private:
    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
    HRESULT set_up_view();
    void turn_off_browser_features();
    HRESULT on_bridge_added(HRESULT result);
    HRESULT on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_navigation(ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    HRESULT on_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
    HRESULT create_environment();
    void close_view();
    void fail(std::string reason) {
        // The exchange empties ready_ before the call, so the callback runs at most once and later
        // failures take the other branch. In that first case the failure is only reported; nothing
        // is closed here.
        if (ready_) {
            std::exchange(ready_, nullptr)(std::unexpected(std::move(reason)));
        } else {
            // Made again after a release or a crash: the next show tries once more.
            close_view();
            released_ = true;
        }
    }

    Win32MainWindow& window_;
    PageHost& host_;
    // Set only until the first start has succeeded or failed. Empty, it tells fail and
    // on_bridge_added that this is a remake, with nobody waiting for the outcome.
    Ready ready_;
    // Stays loaded, because create_environment_ points into this DLL and is called again for each
    // remake.
    HMODULE loader_ = nullptr;
    CreateEnvironment create_environment_ = nullptr;
    // Makes the environment, then the controller and the view, all over again.
    std::function<HRESULT()> make_environment_;
    // The view was let go (or could not be made again) and is made on the next show.
    bool released_ = false;
    double zoom_ = 1.0;
    // Kept for create_environment, which needs the same folder again on a remake; unused when the
    // environment was supplied by the caller.
    std::filesystem::path user_data_;
    // Needed beyond creation: on_resource_request builds its responses through it.
    ComRef<ICoreWebView2Environment> environment_;
    ComRef<ICoreWebView2Controller> controller_;
    ComRef<ICoreWebView2> view_;
    UnresponsivePage unresponsive_;
};

std::expected<void, std::string> WebView2PageImpl::begin(const std::filesystem::path& user_data,
                                                         Ready ready) {
    const auto loader_path = loader_beside_program();
    loader_ = ::LoadLibraryW(loader_path.c_str());
    if (loader_ == nullptr) {
        return std::unexpected("缺少 " + narrow(loader_path.wstring()) + ": " +
                               win32_error_text(::GetLastError()));
    }
    const auto browser_version = reinterpret_cast<BrowserVersion>(reinterpret_cast<void*>(
        ::GetProcAddress(loader_, "GetAvailableCoreWebView2BrowserVersionString")));
    const auto create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
        ::GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")));
    // Both functions are checked before either is used, so an incomplete loader is reported as
    // such instead of crashing at the first call.
    if (browser_version == nullptr || create == nullptr) {
        return std::unexpected("WebView2Loader.dll 不完整");
    }
    LPWSTR version = nullptr;
    // Asking for the version first tells a missing runtime from other failures, so the user gets a
    // download hint instead of a bare error code.
    if (FAILED(browser_version(nullptr, &version)) || version == nullptr) {
        ::CoTaskMemFree(version);
        return std::unexpected(std::string("未安装 Microsoft Edge WebView2 运行时，请从 ") +
                               std::string(kWebView2Download) + " 下载安装");
    }
    ::CoTaskMemFree(version);

    // Everything the chain reads is stored before it starts: create_environment uses the function
    // and the folder, and the callbacks may report through ready_.
    ready_ = std::move(ready);
    create_environment_ = create;
    make_environment_ = [this] { return create_environment(); };
    user_data_ = user_data;
    // Success here means only that creation was started; the real outcome comes later through
    // ready_. When even the start fails, ready_ is dropped so that the caller hears of it once,
    // through the return value.
    if (const HRESULT started = make_environment_(); FAILED(started)) {
        ready_ = nullptr;
        return std::unexpected("WebView2 无法启动: " + hresult_text(started));
    }
    return {};
}

HRESULT WebView2PageImpl::create_environment() {
    return with_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                        ICoreWebView2Environment*>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [this](HRESULT result, ICoreWebView2Environment* environment) {
            return on_environment(result, environment);
        },
        [this](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
            // Null for the browser folder selects the installed runtime, and null for the options
            // leaves the defaults.
            return create_environment_(nullptr, user_data_.c_str(), nullptr, handler);
        });
}

// Entered from the loader's callback, or directly when the environment was supplied. Failures go
// through fail and the result is still S_OK, so a caller of make_environment_ sees a failed
// HRESULT only when creation could not be started at all.
HRESULT WebView2PageImpl::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
        fail("WebView2 无法启动: " + hresult_text(result));
        return S_OK;
    }
    // The argument is only lent for the duration of the call, so the page takes a reference of its
    // own before the next asynchronous step uses it.
    environment_.hold(environment);
    const HRESULT started = with_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                         HRESULT, ICoreWebView2Controller*>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this](HRESULT done, ICoreWebView2Controller* controller) {
            return on_controller(done, controller);
        },
        [this](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
            return environment_->CreateCoreWebView2Controller(window_.handle(), handler);
        });
    // This covers a request that was refused at once; a failure after that arrives in
    // on_controller.
    if (FAILED(started)) fail("WebView2 无法启动: " + hresult_text(started));
    return S_OK;
}

HRESULT WebView2PageImpl::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
        fail("WebView2 无法启动: " + hresult_text(result));
        return S_OK;
    }
    // Holding the controller is what makes the page live for fit, set_zoom, shown and let_go,
    // although the page itself has not been asked for yet.
    controller_.hold(controller);
    controller_->put_ZoomFactor(zoom_);
    // Ready once the bridge script is registered and the page is asked for (on_bridge_added).
    if (const HRESULT set_up = set_up_view(); FAILED(set_up)) {
        fail("WebView2 无法启动: " + hresult_text(set_up));
    }
    return S_OK;
}

// Everything is registered before the first navigation, so that the entry page's own request is
// already answered from the embedded files and its first messages are heard. The first step that
// fails ends the set-up, and on_controller reports it.
HRESULT WebView2PageImpl::set_up_view() {
    HRESULT result = controller_->get_CoreWebView2(view_.receive());
    if (FAILED(result)) return result;

    turn_off_browser_features();
    EventRegistrationToken key_token{};
    // Accelerator keys are an event of the controller, not of the view, so `listen` does not fit
    // and the handler is made directly.
    result = with_handler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                          ICoreWebView2AcceleratorKeyPressedEventArgs*>(
        IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
        [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            return on_key(args);
        },
        [&](ICoreWebView2AcceleratorKeyPressedEventHandler* handler) {
            return controller_->add_AcceleratorKeyPressed(handler, &key_token);
        });
    if (FAILED(result)) return result;
    for (const std::string_view filter : {kPageFilter, kImageFilter}) {
        // WebResourceRequested is raised only for addresses that match a filter. Without these
        // two, the requests would go to the network, where neither host is served by this program.
        result = view_->AddWebResourceRequestedFilter(wide(filter).c_str(),
                                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        if (FAILED(result)) return result;
    }

    // The registrations live as long as the view: their tokens are not kept.
    result = listen<ICoreWebView2WebResourceRequestedEventArgs>(
        view_.get(), IID_ICoreWebView2WebResourceRequestedEventHandler,
        &ICoreWebView2::add_WebResourceRequested,
        [this](ICoreWebView2WebResourceRequestedEventArgs* args) {
            return on_resource_request(args);
        });
    if (FAILED(result)) return result;
    result = listen<ICoreWebView2WebMessageReceivedEventArgs>(
        view_.get(), IID_ICoreWebView2WebMessageReceivedEventHandler,
        &ICoreWebView2::add_WebMessageReceived,
        [this](ICoreWebView2WebMessageReceivedEventArgs* args) { return on_message(args); });
    if (FAILED(result)) return result;
    result = listen<ICoreWebView2NavigationStartingEventArgs>(
        view_.get(), IID_ICoreWebView2NavigationStartingEventHandler,
        &ICoreWebView2::add_NavigationStarting,
        [this](ICoreWebView2NavigationStartingEventArgs* args) { return on_navigation(args); });
    if (FAILED(result)) return result;
    // No page opens a window of its own: links go to the browser through open_url.
    result = listen<ICoreWebView2NewWindowRequestedEventArgs>(
        view_.get(), IID_ICoreWebView2NewWindowRequestedEventHandler,
        &ICoreWebView2::add_NewWindowRequested,
        [](ICoreWebView2NewWindowRequestedEventArgs* args) { return args->put_Handled(TRUE); });
    if (FAILED(result)) return result;
    result = listen<ICoreWebView2ProcessFailedEventArgs>(
        view_.get(), IID_ICoreWebView2ProcessFailedEventHandler, &ICoreWebView2::add_ProcessFailed,
        [this](ICoreWebView2ProcessFailedEventArgs* args) { return on_process_failed(args); });
    if (FAILED(result)) return result;
    // The page is opened once the bridge is in place for every document: a page loaded before
    // the registration completes would find no `window.nimbrel`.
    return with_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                        LPCWSTR>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [this](HRESULT done, LPCWSTR) { return on_bridge_added(done); },
        [this](ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
            return view_->AddScriptToExecuteOnDocumentCreated(
                wide(PageHost::bridge_script()).c_str(), handler);
        });
}

void WebView2PageImpl::turn_off_browser_features() {
    // The page has its own menus and keys; the browser's (reload, print, find, inspect, zoom,
    // a touchpad's pinch) have no place in it. The later settings come with newer runtimes.
    ComRef<ICoreWebView2Settings> settings;
    // The settings are refinements: if they cannot be read, the page starts with the browser's
    // defaults rather than not at all.
    if (FAILED(view_->get_Settings(settings.receive()))) return;
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    ComRef<ICoreWebView2Settings3> with_accelerators;
    // An older runtime lacks this interface; the query then fails and only this one setting keeps
    // its default.
    if (SUCCEEDED(settings->QueryInterface(
            IID_ICoreWebView2Settings3, reinterpret_cast<void**>(with_accelerators.receive())))) {
        with_accelerators->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
    ComRef<ICoreWebView2Settings5> with_pinch;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings5,
                                           reinterpret_cast<void**>(with_pinch.receive())))) {
        with_pinch->put_IsPinchZoomEnabled(FALSE);
    }
}

HRESULT WebView2PageImpl::on_bridge_added(HRESULT result) {
    // Navigation is tried only if the script was registered, and its result replaces the first, so
    // one test below covers both steps.
    if (SUCCEEDED(result)) result = view_->Navigate(wide(kPageEntry).c_str());
    if (FAILED(result)) {
        fail("WebView2 无法启动: " + hresult_text(result));
        return S_OK;
    }
    // Done on each remake as well as on the first start, and only once navigation has been
    // accepted, so the window is not given a page that failed on the way.
    window_.set_content(this);
    // An empty ready_ means this was a remake. The exchange clears it before the call, so what the
    // callback sets off already finds the start finished.
    if (ready_) std::exchange(ready_, nullptr)({});
    return S_OK;
}

HRESULT WebView2PageImpl::on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComRef<ICoreWebView2WebResourceRequest> request;
    HRESULT result = args->get_Request(request.receive());
    if (FAILED(result)) return result;
    LPWSTR uri = nullptr;
    result = request->get_Uri(&uri);
    if (FAILED(result)) return result;
    const PageResponse answer = host_.serve(take_string(uri));

    // Headers are joined by line breaks with none at the end, the form CreateWebResourceResponse
    // takes: two of them become "Content-Type: text/html\r\nX: y".
    std::string headers;
    for (const auto& [name, value] : answer.headers) {
        if (!headers.empty()) headers += "\r\n";
        headers += name + ": " + value;
    }
    // The stream holds its own copy of the bytes, so it may outlive `answer`, which ends with this
    // method while the web view may still be reading.
    IStream* body = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                        static_cast<UINT>(answer.body.size()));
    ComRef<ICoreWebView2WebResourceResponse> response;
    result =
        environment_->CreateWebResourceResponse(body, answer.status, wide(answer.reason).c_str(),
                                                wide(headers).c_str(), response.receive());
    // The response has taken its own reference by now. Releasing before the result is checked
    // covers the failing path as well.
    if (body != nullptr) body->Release();
    if (FAILED(result)) return result;
    return args->put_Response(response.get());
}

HRESULT WebView2PageImpl::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Only the program's own page speaks to the back end.
    LPWSTR source = nullptr;
    if (FAILED(args->get_Source(&source))) return S_OK;
    // The sender is judged by the same rule as a navigation. A message from elsewhere is dropped
    // without an answer, and so is one whose source cannot be read.
    if (!PageHost::allows_navigation(take_string(source))) return S_OK;
    LPWSTR message = nullptr;
    if (FAILED(args->get_WebMessageAsJson(&message))) return S_OK;
    host_.receive(take_string(message));
    return S_OK;
}

HRESULT WebView2PageImpl::on_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    // An address that cannot be read cannot be checked, so the navigation is refused.
    if (FAILED(args->get_Uri(&uri))) return args->put_Cancel(TRUE);
    if (!PageHost::allows_navigation(take_string(uri))) return args->put_Cancel(TRUE);
    // Counted only for navigations that go ahead. A cancelled one leaves the old document in
    // place, and raising the number for it would drop answers that document is still waiting for.
    host_.page_started();
    return S_OK;
}

HRESULT WebView2PageImpl::on_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    // Alt+F4 with the focus in the page closes (hides) the window, as it does everywhere
    // else; the web view would keep it to itself.
    COREWEBVIEW2_KEY_EVENT_KIND kind{};
    UINT key = 0;
    if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
    // With Alt held, F4 arrives as a system key; plain F4 is an ordinary key-down and stays with
    // the page. WM_CLOSE is posted, not sent, so the window handles it after this handler has
    // returned.
    if (kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN || key != VK_F4) return S_OK;
    ::PostMessageW(window_.handle(), WM_CLOSE, 0, 0);
    return args->put_Handled(TRUE);
}

HRESULT WebView2PageImpl::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            // The page's process died: a new one draws the page afresh.
            return view_->Reload();
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            // Reported again and again while it is busy: reloaded only when it stays so.
            if (!unresponsive_.reported(UnresponsivePage::Clock::now())) return S_OK;
            // A reload raises NavigationStarting like any other navigation, so the document number
            // moves on and answers owed to the stuck page are dropped.
            return view_->Reload();
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            // The whole web view went with its browser: it is made again, once this handler,
            // which the old view owns, has returned.
            window_.post_to_window_thread([this] {
                // The dead view's references go first, because the new chain fills the same
                // members. If the chain cannot even be started, the page counts as released and
                // the next show tries again.
                close_view();
                if (FAILED(make_environment_())) released_ = true;
            });
            return S_OK;
        default:
            // Helper processes (GPU, utilities) come back by themselves.
            return S_OK;
    }
}

// The controller is closed while it is still held, then the references go from the view up to the
// environment. Works from any stage, even with nothing held, which fail relies on when creation
// stopped early.
void WebView2PageImpl::close_view() {
    if (controller_) controller_->Close();
    view_.reset();
    controller_.reset();
    environment_.reset();
}

void WebView2PageImpl::shown(bool visible) {
    if (visible && released_) {
        // Cleared before the attempt, because the chain may fail inside this very call and set it
        // again through fail; clearing it afterwards would lose that and leave a page that is not
        // retried.
        released_ = false;
        if (FAILED(make_environment_())) released_ = true;
        // The controller usually arrives later, so there is nothing to adjust yet.
        return;
    }
    if (!controller_) return;
    // Hidden, the page neither draws nor runs its timers, is suspended when the runtime can,
    // and gives back what memory it can spare; the next show undoes each.
    controller_->put_IsVisible(visible ? TRUE : FALSE);
    ComRef<ICoreWebView2_19> with_memory_target;
    if (view_ &&
        SUCCEEDED(view_->QueryInterface(IID_ICoreWebView2_19,
                                        reinterpret_cast<void**>(with_memory_target.receive())))) {
        // The target has to go back to normal on show, or the page would go on running with its
        // caches trimmed.
        with_memory_target->put_MemoryUsageTargetLevel(
            visible ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL
                    : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
    }
    ComRef<ICoreWebView2_3> with_suspend;
    // Suspending works only on a view that is already invisible, hence after put_IsVisible. There
    // is no matching resume call, because making the controller visible wakes the view. The result
    // is ignored: a view that refuses merely stays hidden and awake.
    if (!visible && view_ &&
        SUCCEEDED(view_->QueryInterface(IID_ICoreWebView2_3,
                                        reinterpret_cast<void**>(with_suspend.receive())))) {
        (void)with_handler<ICoreWebView2TrySuspendCompletedHandler, HRESULT, BOOL>(
            IID_ICoreWebView2TrySuspendCompletedHandler, [](HRESULT, BOOL) { return S_OK; },
            [&](ICoreWebView2TrySuspendCompletedHandler* handler) {
                return with_suspend->TrySuspend(handler);
            });
    }
}

// Does nothing while the view is still being made: there is no controller to close, and the chain
// under way goes on.
void WebView2PageImpl::let_go() {
    // Closing the controller and dropping the environment ends the runtime's processes.
    if (released_ || !controller_) return;
    close_view();
    // This is what makes the next shown(true) build the view again; the zoom comes back with it,
    // while the page loads afresh and loses its script state.
    released_ = true;
}

}  // namespace

std::unique_ptr<WebView2Page> WebView2Page::start_in(Win32MainWindow& window, PageHost& host,
                                                     ICoreWebView2Environment* environment,
                                                     Ready ready) {
    auto page = std::make_unique<WebView2PageImpl>(window, host);
    // Failures are reported only through `ready`, which may run inside this call, before the
    // caller has received the page.
    page->begin_in(environment, std::move(ready));
    return page;
}

std::expected<std::unique_ptr<WebView2Page>, std::string> WebView2Page::start(
    Win32MainWindow& window, PageHost& host, const std::filesystem::path& user_data, Ready ready) {
    auto page = std::make_unique<WebView2PageImpl>(window, host);
    // On an error the page is destroyed on return and `ready` is not called; otherwise `ready`
    // gives the outcome of the steps still to come.
    if (auto begun = page->begin(user_data, std::move(ready)); !begun) {
        return std::unexpected(begun.error());
    }
    return page;
}

}  // namespace nimbrel::windows_desktop
