#include "linux/x11_clipboard.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "clipboard/file_uris.h"
#include "clipboard/text_bodies.h"
#include "common/input_limits.h"
#include "linux/legacy_text.h"
#include "store/classify.h"

namespace nimbrel::linux_desktop {
namespace {

template <typename T>
ClipboardAccess::Read<T> found(T value) {
    return std::optional<T>(std::move(value));
}

constexpr int kWriteAttempts = 6;
constexpr std::chrono::milliseconds kWritePause{5};
// How long a program reading a large body in pieces may fall silent before it is dropped: it
// costs nothing but the wait (the bodies are shared), so a busy requestor gets ample time.
constexpr std::chrono::milliseconds kRequestorPatience{10000};
// How long the program waits at its end for a clipboard manager to take a copy.
constexpr std::chrono::milliseconds kHandOverPatience{2000};

std::shared_ptr<const std::string> shared(std::string bytes) {
    return std::make_shared<const std::string>(std::move(bytes));
}

// The forms a text is offered in: UTF-8 under its names, and the older sets as GTK writes them.
X11SelectionOwner::Offer text_targets(std::string_view text) {
    const auto utf8 = shared(std::string(text));
    return {{"UTF8_STRING", "", utf8},
            {"text/plain;charset=utf-8", "", utf8},
            {"TEXT", "UTF8_STRING", utf8},
            {"STRING", "", shared(latin1_text(text))},
            {"text/plain", "", shared(ascii_plain_text(text))}};
}

}  // namespace

X11ClipboardAccess::X11ClipboardAccess(const std::string& display_name)
    : loadable_images_(loadable_picture_types()) {
    auto reader = X11SelectionReader::open(display_name, kSilenceLimit);
    if (reader) {
        reader_ = std::move(*reader);
    } else {
        g_warning("the clipboard cannot be read: %s", reader.error().c_str());
    }
    auto owner = X11SelectionOwner::open(display_name, kRequestorPatience);
    if (owner) {
        owner_ = std::move(*owner);
    } else {
        owner_error_ = owner.error();
        g_warning("the clipboard cannot be written: %s", owner_error_.c_str());
    }
}

X11ClipboardAccess::~X11ClipboardAccess() {
    // What the user copied last with the program stays pasteable where a clipboard manager
    // keeps it.
    if (owner_) (void)owner_->hand_to_clipboard_manager(kHandOverPatience);
}

std::expected<X11ClipboardAccess::Offered, std::string> X11ClipboardAccess::offered() {
    if (!reader_) return std::unexpected(clipboard_unreadable("content"));
    const std::optional<std::uint64_t> before = reader_->owner_changes();
    {
        const std::lock_guard lock(offered_mutex_);
        if (before && offered_cache_ && offered_cache_->first == *before) {
            return offered_cache_->second;
        }
    }
    constexpr std::size_t kMaxTargetsBytes = 64 << 10;
    const auto answer = reader_->fetch("TARGETS", kMaxTargetsBytes);
    if (!answer) return std::unexpected(std::string("the clipboard's owner did not answer"));
    Offered offered;
    if (*answer) {
        const std::vector<std::string>& targets = (*answer)->atoms;
        const auto has = [&targets](std::string_view name) {
            return std::find(targets.begin(), targets.end(), name) != targets.end();
        };
        // UTF-8 first; the older forms are converted.
        for (const char* form : {"UTF8_STRING", "text/plain;charset=utf-8", "COMPOUND_TEXT",
                                 "STRING", "TEXT", "text/plain"}) {
            if (has(form)) {
                offered.text_target = form;
                break;
            }
        }
        offered.html = has("text/html");
        offered.png = has("image/png");
        offered.gnome_files = has("x-special/gnome-copied-files");
        offered.uri_list = has("text/uri-list");
        offered.password_hint = has("x-kde-passwordManagerHint");
        for (const std::string& target : targets) {
            if (target != "image/png" && std::find(loadable_images_.begin(), loadable_images_.end(),
                                                   target) != loadable_images_.end()) {
                offered.other_image = target;
                break;
            }
        }
    }
    // Kept only when no change of owner came between: the answer may be the former owner's.
    if (before && reader_->owner_changes() == before) {
        const std::lock_guard lock(offered_mutex_);
        offered_cache_.emplace(*before, offered);
    }
    return offered;
}

ClipboardAccess::Read<std::string> X11ClipboardAccess::contents(const std::string& target,
                                                                std::size_t max_bytes,
                                                                std::string_view what) {
    if (!reader_) return std::unexpected(clipboard_unreadable(what));
    auto answer = reader_->fetch(target, max_bytes);
    if (!answer) {
        if (answer.error() != X11SelectionReader::Failure::too_large) {
            return std::unexpected(clipboard_unreadable(what));
        }
        // Not taken at all; no later look would find it smaller.
        g_message("the clipboard's %.*s is larger than the program records; it is left out",
                  static_cast<int>(what.size()), what.data());
        return std::nullopt;
    }
    if (!*answer) return std::unexpected(clipboard_unreadable(what));
    return found(std::move((*answer)->bytes));
}

ClipboardAccess::Read<std::string> X11ClipboardAccess::read_text() {
    const auto offer = offered();
    if (!offer) return std::unexpected(offer.error());
    if (offer->text_target.empty()) return std::nullopt;
    // Taken byte for byte: converting line ends would make a text the program wrote look new
    // when it comes back.
    auto body = contents(offer->text_target, kMaxTextBytes, "text");
    if (body && *body) **body = text_from_utf8_body(**body);
    return body;
}

ClipboardAccess::Read<RgbaImage> X11ClipboardAccess::read_image() {
    const auto offer = offered();
    if (!offer) return std::unexpected(offer.error());
    const std::string target = offer->png ? std::string("image/png") : offer->other_image;
    if (target.empty()) return std::nullopt;
    auto body = contents(target, kMaxPictureBytes, "picture");
    if (!body) return std::unexpected(body.error());
    if (!*body) return std::nullopt;
    auto decoded = decoder_.decode(target, std::move(**body));
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    // Bytes that make no picture the program keeps (damaged, too large, too slow to read)
    // count as no picture: asking again would only read them again.
    auto* image = std::get_if<RgbaImage>(&*decoded);
    if (image == nullptr) return std::nullopt;
    return found(std::move(*image));
}

ClipboardAccess::Read<std::string> X11ClipboardAccess::read_html_fragment() {
    const auto offer = offered();
    if (!offer) return std::unexpected(offer.error());
    if (!offer->html) return std::nullopt;
    auto body = contents("text/html", kMaxTextBytes, "HTML");
    if (body && *body) **body = html_from_body(**body);
    return body;
}

ClipboardAccess::Read<std::vector<std::string>> X11ClipboardAccess::read_file_list() {
    const auto offer = offered();
    if (!offer) return std::unexpected(offer.error());
    const auto listed = [](std::vector<std::string> paths) -> Read<std::vector<std::string>> {
        if (paths.empty()) return std::nullopt;  // no file of this machine among them
        return found(std::move(paths));
    };
    if (offer->gnome_files) {
        if (const auto body =
                contents("x-special/gnome-copied-files", kMaxFileListBytes, "file list");
            body && *body) {
            if (auto paths = parse_gnome_copied_files(**body)) return listed(std::move(*paths));
        }
        if (!offer->uri_list) return std::unexpected(clipboard_unreadable("file list"));
    }
    if (!offer->uri_list) return std::nullopt;
    const auto body = contents("text/uri-list", kMaxFileListBytes, "file list");
    if (!body) return std::unexpected(body.error());
    if (!*body) return std::nullopt;
    return listed(parse_uri_list(**body));
}

std::expected<void, std::string> X11ClipboardAccess::place(X11SelectionOwner::Offer offer,
                                                           std::optional<std::string_view> text) {
    if (!owner_) return std::unexpected("无法打开剪贴板：" + owner_error_);
    X11SelectionOwner::Offer text_forms = text ? text_targets(*text) : X11SelectionOwner::Offer{};
    offer.insert(offer.end(), text_forms.begin(), text_forms.end());
    // The server ignores a claim whose time is older than the last change of owner, so
    // another program taking the selection at the same moment makes it fail. Like a clipboard
    // that someone else holds open, that is tried again shortly; each claim takes a fresh time.
    for (int attempt = 1;; ++attempt) {
        if (owner_->own("CLIPBOARD", offer)) break;
        if (attempt == kWriteAttempts) {
            return std::unexpected(std::string(
                "无法打开剪贴板：the X server did not give this program the selection"));
        }
        std::this_thread::sleep_for(kWritePause);
    }
    const std::lock_guard lock(last_written_mutex_);
    last_text_forms_ = std::move(text_forms);
    return {};
}

std::expected<void, std::string> X11ClipboardAccess::write_text(std::string_view text) {
    return place({}, text);
}

std::expected<void, std::string> X11ClipboardAccess::write_html(std::string_view text,
                                                                std::string_view html) {
    return place({{"text/html", "", shared(std::string(html))}}, text);
}

std::expected<void, std::string> X11ClipboardAccess::write_image(const RgbaImage& image) {
    // Encoded once, here: every request is answered from the same bytes.
    PngScratch scratch;
    if (auto encoded = encode_png_rgba(image.width, image.height, image.pixels, scratch);
        !encoded) {
        return std::unexpected(std::move(encoded.error()));
    }
    return place({{"image/png", "", shared(std::move(scratch.encoded))}}, std::nullopt);
}

std::expected<void, std::string> X11ClipboardAccess::write_file_list(
    std::span<const std::string> paths) {
    auto gnome_files = build_gnome_copied_files(paths);
    if (!gnome_files) return std::unexpected(std::move(gnome_files.error()));
    auto uri_list = build_uri_list(paths);
    if (!uri_list) return std::unexpected(std::move(uri_list.error()));
    return place({{"x-special/gnome-copied-files", "", shared(std::move(*gnome_files))},
                  {"text/uri-list", "", shared(std::move(*uri_list))}},
                 join_file_list(paths));
}

void X11ClipboardAccess::offer_last_write_as_primary() {
    X11SelectionOwner::Offer text_forms;
    {
        const std::lock_guard lock(last_written_mutex_);
        text_forms = last_text_forms_;
    }
    if (text_forms.empty() || !owner_) return;
    (void)owner_->own("PRIMARY", std::move(text_forms));
}

std::optional<std::uint64_t> X11ClipboardAccess::change_count() {
    if (!reader_) return std::nullopt;
    return reader_->owner_changes();
}

bool X11ClipboardAccess::reports_changes() {
    return reader_ && reader_->reports_owner_changes();
}

void X11ClipboardAccess::wait_for_change(std::uint64_t seen, std::chrono::milliseconds longest) {
    if (!reports_changes()) return ClipboardAccess::wait_for_change(seen, longest);
    (void)reader_->wait_for_owner_change(seen, longest);
}

std::expected<bool, std::string> X11ClipboardAccess::is_marked_sensitive() {
    // Password managers mark their copies with this target, its value "secret". Its presence
    // is taken as the mark: that costs no transfer, and no owner that fails to deliver the
    // value can get a password recorded.
    const auto offer = offered();
    if (!offer) return std::unexpected(offer.error());
    return offer->password_hint;
}

}  // namespace nimbrel::linux_desktop
