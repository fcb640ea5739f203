// The WebView2 host against a fake of the web view (Wine has no WebView2 runtime): the fakes
// override what the host uses of the SDK's interfaces, on stubs generated from its header.
#include "windows/window_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "memory_world.h"
#include "platform/win32/wide_text.h"
#include "shell/embedded_files.h"
#include "webview2_stubs.h"

namespace nimbrel::windows_desktop {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// By COM's rule the receiver of a returned string frees it with CoTaskMemFree, so each getter must
// hand out a fresh copy from the matching allocator. The extra character is the closing zero,
// which is copied along.
LPWSTR task_string(const std::wstring& text) {
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    return copy;
}

// COM objects are never deleted through an interface pointer; these live on the stack.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The settings of a current runtime: the later interfaces answer too.
struct FakeSettings : StubICoreWebView2Settings5 {
    // All start as TRUE, the opposite of what the test expects after start-up, so a setting the
    // host never touches is noticed.
    BOOL context_menus = TRUE, dev_tools = TRUE, status_bar = TRUE, zoom = TRUE;
    BOOL accelerator_keys = TRUE, pinch_zoom = TRUE;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        // One pointer serves all three ids because the later interfaces derive from the earlier
        // ones. The accelerator keys belong to Settings3 and the pinch zoom to Settings5, so the
        // host has to ask for those to switch them off. No reference is counted here, as the
        // object lives inside the fixture.
        if (iid == IID_ICoreWebView2Settings || iid == IID_ICoreWebView2Settings3 ||
            iid == IID_ICoreWebView2Settings5) {
            *object = static_cast<ICoreWebView2Settings5*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL on) override {
        accelerator_keys = on;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL on) override {
        pinch_zoom = on;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override {
        context_menus = on;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override {
        dev_tools = on;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override {
        status_bar = on;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override {
        zoom = on;
        return S_OK;
    }
};

// A view of a current runtime: it can be suspended and told a memory target.
struct FakeWebView : StubICoreWebView2_19 {
    FakeSettings settings;
    int suspends = 0;
    COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL memory_target =
        COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        // TrySuspend belongs to the interface numbered 3 and the memory target to the one numbered
        // 19; without these answers the host could reach neither.
        if (iid == IID_ICoreWebView2 || iid == IID_ICoreWebView2_3 || iid == IID_ICoreWebView2_19) {
            *object = static_cast<ICoreWebView2_19*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE
    TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) override {
        ++suspends;
        // Completes inside the call, so the host's handler runs before TrySuspend has returned and
        // a test can read the count without pumping messages.
        return handler->Invoke(S_OK, TRUE);
    }
    HRESULT STDMETHODCALLTYPE
    put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) override {
        memory_target = level;
        return S_OK;
    }
    std::wstring script;
    std::vector<std::wstring> filters;
    std::wstring navigated;
    // Kept as parsed JSON, so that tests compare values and do not depend on spacing or the order
    // of keys.
    std::vector<json> posted;
    // The handlers the host has registered. The tests call them directly and so play the runtime's
    // part; they are null until start_in() has run.
    ICoreWebView2WebResourceRequestedEventHandler* on_resource = nullptr;
    ICoreWebView2WebMessageReceivedEventHandler* on_message = nullptr;
    ICoreWebView2NavigationStartingEventHandler* on_navigation = nullptr;
    ICoreWebView2NewWindowRequestedEventHandler* on_new_window = nullptr;
    ICoreWebView2ProcessFailedEventHandler* on_process_failed = nullptr;
    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* script_added = nullptr;
    int reloads = 0;

    template <typename Handler>
    static HRESULT keep(Handler*& slot, Handler* handler) {
        // The slot outlives the call that registers the handler, so it takes a reference of its
        // own. There is one slot for each event: when the host sets the view up again, the new
        // handler takes the place of the earlier one.
        handler->AddRef();
        slot = handler;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        *out = &settings;
        return S_OK;
    }
    // The registration completes later, as the runtime's does: complete_script() says when.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javascript,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        script = javascript;
        return keep(script_added, handler);
    }
    void complete_script(HRESULT result) { script_added->Invoke(result, L"script-1"); }
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        filters.emplace_back(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
        ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken*) override {
        return keep(on_resource, handler);
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken*) override {
        return keep(on_message, handler);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken*) override {
        return keep(on_navigation, handler);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
        ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken*) override {
        return keep(on_new_window, handler);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken*) override {
        return keep(on_process_failed, handler);
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        ++reloads;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        navigated = uri;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message) override {
        posted.push_back(json::parse(narrow(message)));
        return S_OK;
    }
};

// The same controller and view serve each creation, and Close() only counts. State from before a
// close is therefore still there afterwards, and a test that wants to see a value applied again
// must first reset it.
struct FakeController : StubICoreWebView2Controller {
    FakeWebView view;
    RECT bounds{};
    int focus_moves = 0;
    // Starts as TRUE, so finding FALSE after start-up shows that the host has hidden the page.
    BOOL visible = TRUE;
    int closes = 0;
    double zoom = 1.0;
    ICoreWebView2AcceleratorKeyPressedEventHandler* on_key = nullptr;
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
        ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken*) override {
        handler->AddRef();
        on_key = handler;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL given) override {
        visible = given;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        ++closes;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        *out = &view;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT given) override {
        bounds = given;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        ++focus_moves;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double given) override {
        zoom = given;
        return S_OK;
    }
};

// Filled in by CreateWebResourceResponse, the one place where responses are made here; request()
// relies on that for its cast.
struct FakeResponse : StubICoreWebView2WebResourceResponse {
    int status = 0;
    std::string headers;
    std::string body;
};

struct FakeEnvironment : StubICoreWebView2Environment {
    FakeController controller;
    HWND parent = nullptr;
    int controllers_made = 0;
    // Keeps each response alive as long as the environment, since the host and the tests hold bare
    // pointers. Growing the vector moves the unique_ptrs, not the objects they point to.
    std::vector<std::unique_ptr<FakeResponse>> responses;

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        parent = window;
        ++controllers_made;
        // Completes at once, inside the call, unlike the script registration. When start_in()
        // returns, the host has already set up the view and waits just for complete_script().
        return handler->Invoke(S_OK, &controller);
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** out) override {
        auto response = std::make_unique<FakeResponse>();
        response->status = status;
        response->headers = narrow(headers);
        char buffer[4096];
        ULONG read = 0;
        // At the end of a stream Read may still report success, with S_FALSE, so the loop must
        // also stop when no bytes came.
        while (SUCCEEDED(content->Read(buffer, sizeof(buffer), &read)) && read > 0) {
            response->body.append(buffer, read);
        }
        *out = response.get();
        // The bare pointer was handed out above because `response` is empty after the move.
        responses.push_back(std::move(response));
        return S_OK;
    }
};

struct FakeRequest : StubICoreWebView2WebResourceRequest {
    std::wstring uri;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = task_string(uri);
        return S_OK;
    }
};

struct FakeResourceArgs : StubICoreWebView2WebResourceRequestedEventArgs {
    FakeRequest request;
    // Stays null when the host gives no answer, and request() then returns null.
    ICoreWebView2WebResourceResponse* response = nullptr;
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        *out = &request;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* given) override {
        response = given;
        return S_OK;
    }
};

struct FakeMessageArgs : StubICoreWebView2WebMessageReceivedEventArgs {
    std::wstring source;
    std::wstring message;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        *out = task_string(source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
        *out = task_string(message);
        return S_OK;
    }
};

struct FakeNavigationArgs : StubICoreWebView2NavigationStartingEventArgs {
    std::wstring uri;
    // FALSE means that the navigation goes ahead; navigate() turns this round into whether the
    // address was let through.
    BOOL cancelled = FALSE;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = task_string(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancelled = cancel;
        return S_OK;
    }
};

struct FakeNewWindowArgs : StubICoreWebView2NewWindowRequestedEventArgs {
    BOOL handled = FALSE;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL given) override {
        handled = given;
        return S_OK;
    }
};

struct FakeProcessFailedArgs : StubICoreWebView2ProcessFailedEventArgs {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
        *out = kind;
        return S_OK;
    }
};

struct FakeKeyArgs : StubICoreWebView2AcceleratorKeyPressedEventArgs {
    COREWEBVIEW2_KEY_EVENT_KIND kind{};
    UINT key = 0;
    // Tells the runtime that the host has used the key, so that the page does not get it as well.
    BOOL handled = FALSE;
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* out) override {
        *out = kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* out) override {
        *out = key;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL given) override {
        handled = given;
        return S_OK;
    }
};

#pragma GCC diagnostic pop

// Starts a real hidden window with its page on the fake environment and brings it to the point
// where the page is open. The helpers then play the runtime: they fill in an event's arguments,
// call the handler the host registered and return what the host decided.
class WebView2PageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world.create_state();
        window = Win32MainWindow::create(nullptr).value();
        page = std::make_unique<WindowPage>(*window, world.app, commands);
        page->start_in(&environment, [this](std::expected<void, std::string> ready) {
            ready_result = std::move(ready);
        });
        // Nothing is opened before the bridge script is in place for every document.
        EXPECT_EQ(view().navigated, L"");
        // The result starts out as an error, so this shows that the host has not reported success
        // before the script is registered.
        EXPECT_FALSE(ready_result);
        view().complete_script(S_OK);
        // The fake's Navigate() only notes the address. The event that a real view would raise for
        // it has to be sent by hand, so that the host learns that a document begins.
        navigate(L"http://app.localhost/index.html");
    }

    FakeWebView& view() { return environment.controller.view; }

    bool navigate(const std::wstring& uri) {
        FakeNavigationArgs args;
        args.uri = uri;
        view().on_navigation->Invoke(&view(), &args);
        return !args.cancelled;
    }

    FakeResponse* request(const std::wstring& uri) {
        FakeResourceArgs args;
        args.request.uri = uri;
        EXPECT_EQ(view().on_resource->Invoke(&view(), &args), S_OK);
        // The arguments end with this call, but the response belongs to the environment and stays
        // valid for the test.
        return static_cast<FakeResponse*>(args.response);
    }

    void send(const std::wstring& message,
              const std::wstring& source = L"http://app.localhost/index.html") {
        FakeMessageArgs args;
        args.source = source;
        args.message = message;
        // The host judges a message by its source. Tests leave the default to speak as the page
        // and give another address to speak as a foreign document.
        view().on_message->Invoke(&view(), &args);
    }

    // Runs the window thread's messages until `done`, or a while.
    static bool pump_until(const std::function<bool()>& done,
                           std::chrono::milliseconds longest = 10s) {
        // With a condition that is never true this just handles messages for the given time, which
        // is how tests show that something does not happen.
        const auto deadline = std::chrono::steady_clock::now() + longest;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                ::DispatchMessageW(&message);
            ::Sleep(5);
        }
        // Asked once more, so that a condition met in the last round before the deadline still
        // counts.
        return done();
    }

    // Runs the window thread's messages until `count` messages reached the page, or a while.
    bool pump_until_posted(std::size_t count, std::chrono::milliseconds longest = 10s) {
        // The number is a total since the start of the test, not the messages yet to come.
        return pump_until([&] { return view().posted.size() >= count; }, longest);
    }

    // The order matters, because members are destroyed from the last to the first: the page goes
    // before the window and the fakes it works on, and these before the commands and the world.
    testing::MemoryWorld world;
    CommandInterface commands{world.app};
    FakeEnvironment environment;
    std::unique_ptr<Win32MainWindow> window;
    std::unique_ptr<WindowPage> page;
    std::expected<void, std::string> ready_result = std::unexpected("not ready");
};

TEST_F(WebView2PageTest, TheViewIsSetUpForThePageAlone) {
    ASSERT_TRUE(ready_result) << ready_result.error();
    EXPECT_EQ(environment.parent, window->handle());
    EXPECT_EQ(narrow(view().script), PageHost::bridge_script());
    // The page and the pictures have different hosts, and requests outside these two patterns are
    // not offered to the host. The comparison also fixes the order of the filters.
    EXPECT_EQ(view().filters,
              (std::vector<std::wstring>{L"http://app.localhost/*", L"http://nbimg.localhost/*"}));
    EXPECT_EQ(view().navigated, L"http://app.localhost/index.html");
    const FakeSettings& settings = view().settings;
    EXPECT_EQ(std::vector<BOOL>({settings.context_menus, settings.dev_tools, settings.status_bar,
                                 settings.zoom, settings.accelerator_keys, settings.pinch_zoom}),
              std::vector<BOOL>(6, FALSE));
    // The view fills the window: 760 x 580 at 96 dpi.
    RECT client{};
    ::GetClientRect(window->handle(), &client);
    // Only the width is compared with the client area: at the top the page leaves a band free for
    // resizing, which the last test measures.
    EXPECT_EQ(environment.controller.bounds.right - environment.controller.bounds.left,
              client.right - client.left);
    // The sizes are given for 96 dpi and scaled to the window's own: at 144 dpi, 760 x 580 become
    // 1140 x 870 pixels.
    EXPECT_EQ(client.right - client.left, ::MulDiv(760, ::GetDpiForWindow(window->handle()), 96));
    EXPECT_EQ(client.bottom - client.top, ::MulDiv(580, ::GetDpiForWindow(window->handle()), 96));

    // Other addresses are never shown, nor other windows opened.
    EXPECT_FALSE(navigate(L"https://example.org/"));
    EXPECT_FALSE(navigate(L"file:///C:/windows/win.ini"));
    FakeNewWindowArgs new_window;
    view().on_new_window->Invoke(&view(), &new_window);
    // Marked as handled without a window being supplied, the request opens none.
    EXPECT_TRUE(new_window.handled);
}

TEST_F(WebView2PageTest, PageFilesAndPicturesAreAnsweredWithTheirTypes) {
    const auto index = find_embedded_file("/index.html");
    ASSERT_TRUE(index);
    FakeResponse* page_file = request(L"http://app.localhost/index.html");
    // A missing answer must end the test here, before the pointer is used.
    ASSERT_NE(page_file, nullptr);
    EXPECT_EQ(page_file->status, 200);
    EXPECT_EQ(page_file->headers, "Content-Type: text/html; charset=utf-8");
    EXPECT_EQ(page_file->body, std::string(index->bytes.begin(), index->bytes.end()));

    const auto images = world.store->images_dir();
    std::filesystem::create_directories(images);
    // These bytes are no PNG, so the type expected below cannot have been read from the content.
    // The address asks for 5 without an ending, and the host has to find the file for it.
    testing::write_text(images / "5.png", "picture");
    FakeResponse* picture = request(L"http://nbimg.localhost/img/5");
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->body, "picture");
    // Searched for rather than compared whole, because a picture's answer carries other headers as
    // well.
    EXPECT_NE(picture->headers.find("Content-Type: image/png"), std::string::npos);
    FakeResponse* refused = request(L"http://nbimg.localhost/img/6");
    EXPECT_EQ(refused->status, 404);
    // Page and pictures are different origins. Without this header on the refusal too, the page's
    // script could not read the status 404 of such a request.
    EXPECT_EQ(refused->headers, "Access-Control-Allow-Origin: http://app.localhost");
}

TEST_F(WebView2PageTest, CommandsEventsAndWindowOperationsGoBothWays) {
    send(LR"({"id":1,"command":"get_settings","args":{}})");
    // The answer does not come inside send(): it arrives by way of the window thread, whose
    // messages must be handled first.
    ASSERT_TRUE(pump_until_posted(1));
    EXPECT_EQ(view().posted[0]["id"], 1);
    EXPECT_TRUE(view().posted[0]["ok"].is_object());

    ASSERT_TRUE(window->show());
    EXPECT_TRUE(window->is_visible().value());
    send(LR"({"id":2,"window":"hide"})");
    ASSERT_TRUE(pump_until_posted(2));
    // An operation without a result is still answered, with null, so that the page can settle the
    // request with this id.
    EXPECT_EQ(view().posted[1], json::parse(R"({"id":2,"ok":null})"));
    EXPECT_FALSE(window->is_visible().value());

    // The payload is given as JSON text and must arrive as an object inside the event, not as a
    // quoted string.
    ASSERT_TRUE(window->emit("nimbrel:changed", R"({"kind":"link"})"));
    ASSERT_TRUE(pump_until_posted(3));
    EXPECT_EQ(view().posted[2],
              json::parse(R"({"event":"nimbrel:changed","payload":{"kind":"link"}})"));

    // A message from any other document is not listened to.
    send(LR"({"id":3,"command":"clear_history","args":{}})", L"https://example.org/");
    // An answer owed to a page that was reloaded meanwhile is dropped.
    send(LR"({"id":4,"command":"get_settings","args":{}})");
    // No messages are handled between the request and this navigation, so the answer to 4 is still
    // owed when the new document begins.
    navigate(L"http://app.localhost/index.html");
    send(LR"({"id":5,"command":"get_settings","args":{}})");
    // The four are the answers to 1 and 2, the event and the answer to 5. The further second of
    // waiting shows that 3 and 4 do not arrive late.
    ASSERT_TRUE(pump_until_posted(4));
    EXPECT_FALSE(pump_until_posted(5, 1s));
    EXPECT_EQ(view().posted[3]["id"], 5);
}

// How long a hang is waited out is UnresponsivePage's; here, that one report does not reload.
TEST_F(WebView2PageTest, APageWhoseProcessDiedIsDrawnAfreshAndABusyOneIsWaitedFor) {
    // The numbers are running totals, since the count is not reset between the cases: the ended
    // page process brings it to 1, and the two reports after it must leave it there.
    const std::vector<std::pair<COREWEBVIEW2_PROCESS_FAILED_KIND, int>> cases = {
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, 1},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, 1},
    };
    for (const auto& [kind, reloads] : cases) {
        FakeProcessFailedArgs args;
        args.kind = kind;
        EXPECT_EQ(view().on_process_failed->Invoke(&view(), &args), S_OK);
        EXPECT_EQ(view().reloads, reloads) << kind;
    }
}

TEST_F(WebView2PageTest, ABridgeThatCannotBeRegisteredStopsStartUpBeforeThePageOpens) {
    FakeEnvironment other;
    // Declared before the page that refers to it, and therefore destroyed after it.
    auto other_window = Win32MainWindow::create(nullptr).value();
    WindowPage other_page(*other_window, world.app, commands);
    std::expected<void, std::string> result = std::unexpected("not ready");
    other_page.start_in(&other,
                        [&](std::expected<void, std::string> ready) { result = std::move(ready); });
    other.controller.view.complete_script(E_FAIL);
    ASSERT_FALSE(result);
    // `result` was an error from the beginning, so its text is what proves that the callback ran
    // with the failure.
    EXPECT_TRUE(result.error().starts_with("WebView2 无法启动: ")) << result.error();
    EXPECT_EQ(other.controller.view.navigated, L"");
}

TEST_F(WebView2PageTest, AHiddenPageRestsIsLetGoAfterTheDelayAndComesBackOnTheNextShow) {
    // Made while the window is hidden (a start at login), the page rests at once.
    FakeController& controller = environment.controller;
    EXPECT_FALSE(controller.visible);
    EXPECT_EQ(view().suspends, 1);
    EXPECT_EQ(view().memory_target, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);

    // Short enough to wait out in a test, and set before the first hide so that it holds for each
    // rest that follows.
    window->set_release_delay(50ms);
    ASSERT_TRUE(window->show());
    EXPECT_TRUE(controller.visible);
    EXPECT_EQ(view().memory_target, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
    ::ShowWindow(window->handle(), SW_MINIMIZE);
    // Minimising counts as hiding: the page rests again, which makes the second suspend.
    EXPECT_FALSE(controller.visible);
    EXPECT_EQ(view().suspends, 2);
    ::ShowWindow(window->handle(), SW_RESTORE);
    EXPECT_TRUE(controller.visible);
    // Shown again before the delay ran out: nothing was let go.
    pump_until([] { return false; }, 200ms);
    // 200 ms is four times the delay, so a release still pending from the minimising would have
    // happened by now.
    EXPECT_EQ(controller.closes, 0);

    ASSERT_TRUE(window->hide());
    EXPECT_FALSE(controller.visible);
    ASSERT_TRUE(pump_until([&] { return controller.closes == 1; }));
    // Letting go makes nothing new: the count stays at the one controller from start-up until the
    // next show.
    EXPECT_EQ(environment.controllers_made, 1);

    // The next show makes the view again, opened once its bridge is in place.
    view().navigated.clear();
    ASSERT_TRUE(window->show());
    // Already 2 when show() returns, because the fake creates controllers at once; opening the
    // page still waits for the script.
    EXPECT_EQ(environment.controllers_made, 2);
    EXPECT_EQ(view().navigated, L"");
    view().complete_script(S_OK);
    EXPECT_EQ(view().navigated, L"http://app.localhost/index.html");
    // Hiding had left the fake at FALSE, so the host must have made the new view visible itself.
    EXPECT_TRUE(controller.visible);
    EXPECT_GT(controller.bounds.bottom, 0);
}

// The page's size reaches the view now and each time the view is made again, and the window
// grows with it around its centre.
TEST_F(WebView2PageTest, ThePageSizeHoldsForTheViewAndTheWindow) {
    FakeController& controller = environment.controller;
    const auto outer = [&] {
        RECT rect{};
        ::GetWindowRect(window->handle(), &rect);
        return rect;
    };
    const RECT before = outer();
    ASSERT_TRUE(window->set_zoom(125));
    // The window takes percent and the view a factor, so 125 becomes 1.25.
    EXPECT_EQ(controller.zoom, 1.25);
    const RECT after = outer();
    EXPECT_GT(after.right - after.left, before.right - before.left);
    EXPECT_GT(after.bottom - after.top, before.bottom - before.top);
    // The centre may shift by up to two pixels, because halving sizes in whole pixels loses
    // fractions.
    EXPECT_NEAR((after.left + after.right) / 2, (before.left + before.right) / 2, 2);

    window->set_release_delay(20ms);
    ASSERT_TRUE(window->show());
    ASSERT_TRUE(window->hide());
    ASSERT_TRUE(pump_until([&] { return controller.closes == 1; }));
    // A newly made view starts at 1.0, but the fake is the same object as before. Without this
    // reset the old 1.25 would still be there and the check below would prove nothing.
    controller.zoom = 1.0;
    ASSERT_TRUE(window->show());
    EXPECT_EQ(environment.controllers_made, 2);
    EXPECT_EQ(controller.zoom, 1.25);
}

TEST_F(WebView2PageTest, AltF4InThePageHidesTheWindowAndOtherKeysStayThePages) {
    ASSERT_TRUE(window->show());
    FakeController& controller = environment.controller;
    const auto press = [&](COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key) {
        FakeKeyArgs args;
        args.kind = kind;
        args.key = key;
        EXPECT_EQ(controller.on_key->Invoke(&controller, &args), S_OK);
        // Hiding may come by way of the window's messages, so they are handled before the caller
        // looks. For keys that must not hide the window, the wait gives a wrong hide time to show.
        pump_until([] { return false; }, 100ms);
        return args.handled;
    };
    // Keys pressed together with Alt are reported as system keys. This is therefore F4 alone and
    // the next one Alt+V, and both must stay with the page.
    EXPECT_FALSE(press(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F4));
    EXPECT_FALSE(press(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, 'V'));
    EXPECT_TRUE(window->is_visible().value());
    EXPECT_TRUE(press(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F4));
    EXPECT_FALSE(window->is_visible().value());
}

TEST_F(WebView2PageTest, ClosingOnlyHidesAndTheWindowKeepsItsLeastSize) {
    ASSERT_TRUE(window->show());
    ::SendMessageW(window->handle(), WM_CLOSE, 0, 0);
    // SendMessage returns after the window procedure has finished, so the result can be checked
    // without pumping messages.
    EXPECT_TRUE(::IsWindow(window->handle()));
    EXPECT_FALSE(window->is_visible().value());

    MINMAXINFO limits{};
    ::SendMessageW(window->handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    const UINT dpi = ::GetDpiForWindow(window->handle());
    // The limits apply to the outer window, which may be larger than the 640 x 460 meant for its
    // content, so these are lower bounds. The check below keeps the least width under the opening
    // width of 760.
    EXPECT_GE(limits.ptMinTrackSize.x, ::MulDiv(640, dpi, 96));
    EXPECT_GE(limits.ptMinTrackSize.y, ::MulDiv(460, dpi, 96));
    EXPECT_LT(limits.ptMinTrackSize.x, ::MulDiv(760, dpi, 96));

    // The top edge resizes: the page leaves a band free above itself, and the band and its
    // corners answer as the edge.
    ASSERT_TRUE(window->show());
    RECT outer{};
    ::GetWindowRect(window->handle(), &outer);
    // WM_NCHITTEST takes screen coordinates, so the offsets are counted from the window's outer
    // corner.
    const auto hit = [&](int x, int y) {
        return ::SendMessageW(window->handle(), WM_NCHITTEST, 0,
                              MAKELPARAM(outer.left + x, outer.top + y));
    };
    const int middle = (outer.right - outer.left) / 2;
    // The page's top edge is the height of the free band: row band - 1 is the last one above the
    // page and must still answer as the edge.
    const int band = environment.controller.bounds.top;
    EXPECT_GT(band, 0);
    EXPECT_EQ(hit(middle, 0), HTTOP);
    EXPECT_EQ(hit(middle, band - 1), HTTOP);
    EXPECT_EQ(hit(middle, band + 20), HTCLIENT);
    // The right side of a RECT is exclusive, so the last column is the width less 1.
    EXPECT_EQ(hit(outer.right - outer.left - 1, 0), HTTOPRIGHT);
    EXPECT_EQ(hit(0, 0), HTTOPLEFT);

    // The focus given to the window goes on to the page.
    const int before = environment.controller.focus_moves;
    ::SendMessageW(window->handle(), WM_SETFOCUS, 0, 0);
    // Compared with the count just before, because showing the window may have moved the focus
    // already.
    EXPECT_EQ(environment.controller.focus_moves, before + 1);
}

}  // namespace
}  // namespace nimbrel::windows_desktop
