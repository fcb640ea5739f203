/*
 * Reads the X11 clipboard through a selection reader of its own and writes it through GTK on the
 * main loop. Reads start from the list of targets the owner advertises, cached under the reader's
 * count of owner changes, then fetch the one form they want; the outcome is an error, nothing of
 * that kind, or a value. Writes gather their bodies in one heap object, which GTK's callbacks
 * answer from until the selection passes on. The text of the last write is remembered so that it
 * can also be put on the primary selection.
 */
#include "linux/gtk_clipboard.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>

#include "clipboard/file_uris.h"
#include "clipboard/text_bodies.h"
#include "common/input_limits.h"
#include "linux/main_loop.h"
#include "store/classify.h"

namespace nimbrel::linux_desktop {
namespace {

// Names the optional explicitly: a Read nests an optional in an expected, so an error means the
// clipboard could not be read and an empty optional means it holds nothing of the kind.
template <typename T>
ClipboardAccess::Read<T> found(T value) {
    return std::optional<T>(std::move(value));
}

// Six claims with five pauses between them: a write that keeps failing sleeps for about 25 ms
// before it gives up.
constexpr int kWriteAttempts = 6;
constexpr std::chrono::milliseconds kWritePause{5};

// How the bodies of one write answer each target.
enum Body : guint {
    kTextAsIs,       // the UTF-8 bytes, unchanged
    kTextConverted,  // GTK converts to the target's character set
    kHtml,
    kPng,
    kGnomeFiles,
    kUriList,
};

// GTK hands the body number back as the callback's info argument, which is how a request finds its
// answer. The cast only satisfies the C struct's type. The entry keeps the pointer and not a copy,
// so the name must outlive it; the callers pass string literals.
GtkTargetEntry target(const char* name, Body body) {
    return GtkTargetEntry{const_cast<gchar*>(name), 0, body};
}

// Replies with the requested target as the type and units of 8 bits, so the bytes travel without
// any swapping. The size fits a gint because place() refuses bodies above INT_MAX.
void set_bytes(GtkSelectionData* data, const std::string& bytes) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(bytes.data()),
                           static_cast<gint>(bytes.size()));
}

}  // namespace

// The targets and bodies of one write. Requests arrive long after the write has returned, so the
// object lives on the heap: place() owns it until a claim succeeds, then the clipboard does, and
// the clear callback deletes it.
struct GtkClipboardAccess::Offer {
    std::vector<GtkTargetEntry> targets;
    // Tells an empty text from no text at all: a write of "" still counts as a text write when
    // place() records the last one.
    bool offers_text = false;
    std::string text;
    std::string html;
    std::string png;
    std::string gnome_files;
    std::string uri_list;

    // Answers one target's request with its body.
    void answer(GtkSelectionData* data, guint body) const {
        switch (body) {
            case kTextAsIs:
                set_bytes(data, text);
                break;
            case kTextConverted:
                gtk_selection_data_set_text(data, text.data(), static_cast<gint>(text.size()));
                break;
            case kHtml:
                set_bytes(data, html);
                break;
            case kPng:
                set_bytes(data, png);
                break;
            case kGnomeFiles:
                set_bytes(data, gnome_files);
                break;
            case kUriList:
                set_bytes(data, uri_list);
                break;
            default:
                break;
        }
    }

    // Callers with richer forms push those first, so that the list advertises HTML or files ahead
    // of plain text. The three older targets go through GTK's conversion, as their requesters may
    // not expect UTF-8.
    void add_text_targets(std::string_view with_text) {
        offers_text = true;
        text = std::string(with_text);
        targets.push_back(target("UTF8_STRING", kTextAsIs));
        targets.push_back(target("text/plain;charset=utf-8", kTextAsIs));
        targets.push_back(target("TEXT", kTextConverted));
        targets.push_back(target("STRING", kTextConverted));
        targets.push_back(target("text/plain", kTextConverted));
    }
};

GtkClipboardAccess::GtkClipboardAccess() {
    std::string display_name;
    // The lambda has finished when run_on_main returns, so it may fill display_name by reference
    // for the reader opened below.
    run_on_main([this, &display_name] {
        clipboard_ = gtk_clipboard_get(gdk_atom_intern_static_string("CLIPBOARD"));
        primary_ = gtk_clipboard_get(GDK_SELECTION_PRIMARY);
        display_name = gdk_display_get_name(gtk_clipboard_get_display(clipboard_));
        GtkTargetList* images = gtk_target_list_new(nullptr, 0);
        // FALSE asks for the formats gdk-pixbuf can load, not just those it can also write, since
        // these are only read here. The list is then narrowed to the types the program records.
        gtk_target_list_add_image_targets(images, 0, FALSE);
        gint count = 0;
        GtkTargetEntry* entries = gtk_target_table_new_from_list(images, &count);
        for (gint i = 0; i < count; ++i) {
            if (is_recorded_picture_type(entries[i].target)) {
                loadable_images_.emplace_back(entries[i].target);
            }
        }
        gtk_target_table_free(entries, count);
        gtk_target_list_unref(images);
    });
    // A failure here is not fatal: without a reader the reads return errors and change_count() has
    // no value, while writes still work through GTK.
    auto reader = X11SelectionReader::open(display_name, kSilenceLimit);
    if (reader) {
        reader_ = std::move(*reader);
    } else {
        g_warning("the clipboard cannot be read: %s", reader.error().c_str());
    }
}

GtkClipboardAccess::~GtkClipboardAccess() = default;

std::expected<GtkClipboardAccess::Offered, std::string> GtkClipboardAccess::offered() {
    if (!reader_) return std::unexpected(clipboard_unreadable("content"));
    // Taken before the fetch and compared again after it. With 7 both times the answer is cached
    // under 7; if it has become 8, the answer is returned but not kept. Without a count nothing is
    // cached.
    const std::optional<std::uint64_t> before = reader_->owner_changes();
    {
        // Held only while the cache is touched, never during the fetch, so an owner that is slow
        // to answer does not block other threads here. Two threads may therefore fetch the same
        // list.
        const std::lock_guard lock(offered_mutex_);
        if (before && offered_cache_ && offered_cache_->first == *before) {
            return offered_cache_->second;
        }
    }
    constexpr std::size_t kMaxTargetsBytes = 64 << 10;
    const auto answer = reader_->fetch("TARGETS", kMaxTargetsBytes);
    if (!answer) return std::unexpected(std::string("the clipboard's owner did not answer"));
    Offered offered;
    // An answer without a value is no error at this point: the offer stays as constructed.
    // contents() treats the same case as a failure, because there the target had been advertised.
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
        // The first loadable type in the owner's own order wins. It matters only when there is no
        // PNG, which read_image() prefers.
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

// Fetches one advertised target. A body above max_bytes comes back as an empty optional, so it
// looks like content that is not there; other failures are errors that name `what`.
ClipboardAccess::Read<std::string> GtkClipboardAccess::contents(const std::string& target,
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

ClipboardAccess::Read<std::string> GtkClipboardAccess::read_text() {
    const auto offer = offered();
    if (!offer) return std::unexpected(offer.error());
    if (offer->text_target.empty()) return std::nullopt;
    // Taken byte for byte: converting line ends would make a text the program wrote look new
    // when it comes back.
    auto body = contents(offer->text_target, kMaxTextBytes, "text");
    // The first star opens the expected, the second the optional. Errors and empty results skip
    // this and are returned as they are.
    if (body && *body) **body = text_from_utf8_body(**body);
    return body;
}

ClipboardAccess::Read<RgbaImage> GtkClipboardAccess::read_image() {
    const auto offer = offered();
    if (!offer) return std::unexpected(offer.error());
    const std::string target = offer->png ? std::string("image/png") : offer->other_image;
    if (target.empty()) return std::nullopt;
    auto body = contents(target, kMaxPictureBytes, "picture");
    if (!body) return std::unexpected(body.error());
    if (!*body) return std::nullopt;
    // Two kinds of failure are kept apart: no result from the decoder is an error for the caller,
    // while a result that holds no image becomes an empty optional below.
    auto decoded = decoder_.decode(target, std::move(**body));
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    // Bytes that make no picture the program keeps (damaged, too large, too slow to read)
    // count as no picture: asking again would only read them again.
    auto* image = std::get_if<RgbaImage>(&*decoded);
    if (image == nullptr) return std::nullopt;
    return found(std::move(*image));
}

ClipboardAccess::Read<std::string> GtkClipboardAccess::read_html_fragment() {
    const auto offer = offered();
    if (!offer) return std::unexpected(offer.error());
    if (!offer->html) return std::nullopt;
    auto body = contents("text/html", kMaxTextBytes, "HTML");
    if (body && *body) **body = html_from_body(**body);
    return body;
}

// Prefers the GNOME form and falls back to the URI list when that form cannot be read or parsed. A
// GNOME list that parses is final, even when it names no usable file.
ClipboardAccess::Read<std::vector<std::string>> GtkClipboardAccess::read_file_list() {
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
        // The GNOME form was advertised but gave no list, and there is nothing to fall back on:
        // that is an error, not an absence of files.
        if (!offer->uri_list) return std::unexpected(clipboard_unreadable("file list"));
    }
    if (!offer->uri_list) return std::nullopt;
    const auto body = contents("text/uri-list", kMaxFileListBytes, "file list");
    if (!body) return std::unexpected(body.error());
    if (!*body) return std::nullopt;
    return listed(parse_uri_list(**body));
}

std::expected<void, std::string> GtkClipboardAccess::place(std::unique_ptr<Offer> offer) {
    for (const std::string* body :
         {&offer->text, &offer->html, &offer->png, &offer->gnome_files, &offer->uri_list}) {
        // GTK takes lengths as gint, so a larger body would be cut or turn negative in the casts.
        // Checked before the claim, so a refused write leaves the clipboard as it was.
        if (body->size() > INT_MAX) {
            return std::unexpected(std::string("the content is too large for the clipboard"));
        }
    }
    // The server ignores a claim whose time is older than the last change of owner, so
    // another program taking the selection at the same moment makes it fail. Like a clipboard
    // that someone else holds open, that is tried again shortly; each claim takes a fresh time.
    for (int attempt = 1;; ++attempt) {
        const bool placed = run_on_main([this, &offer] {
            const auto count = static_cast<guint>(offer->targets.size());
            // A successful claim first clears this program's previous content, which deletes the
            // former Offer. On failure GTK ignores both callbacks, so the unique_ptr still owns
            // this one and the next attempt can use it again.
            const gboolean taken = gtk_clipboard_set_with_data(
                clipboard_, offer->targets.data(), count,
                +[](GtkClipboard*, GtkSelectionData* data, guint body, gpointer bodies) {
                    static_cast<const Offer*>(bodies)->answer(data, body);
                },
                +[](GtkClipboard*, gpointer bodies) { delete static_cast<Offer*>(bodies); },
                offer.get());
            if (taken == FALSE) return false;
            Offer* kept = offer.release();  // the clipboard's now, until the clear function
            // Read and written only inside run_on_main, which is why it needs no lock. A write
            // without text, such as a picture, resets it.
            last_written_text_ =
                kept->offers_text ? std::optional<std::string>(kept->text) : std::nullopt;
            // A clipboard manager, where one runs, may take a copy of these before the program
            // ends; without one this does nothing.
            gtk_clipboard_set_can_store(clipboard_, kept->targets.data(),
                                        static_cast<gint>(kept->targets.size()));
            return true;
        });
        if (placed) return {};
        if (attempt == kWriteAttempts) {
            return std::unexpected(std::string(
                "无法打开剪贴板：the X server did not give this program the selection"));
        }
        // The calling thread sleeps here, outside the task given to the main loop.
        std::this_thread::sleep_for(kWritePause);
    }
}

std::expected<void, std::string> GtkClipboardAccess::write_text(std::string_view text) {
    auto offer = std::make_unique<Offer>();
    offer->add_text_targets(text);
    return place(std::move(offer));
}

std::expected<void, std::string> GtkClipboardAccess::write_html(std::string_view text,
                                                                std::string_view html) {
    auto offer = std::make_unique<Offer>();
    offer->targets.push_back(target("text/html", kHtml));
    offer->html = std::string(html);
    offer->add_text_targets(text);
    return place(std::move(offer));
}

std::expected<void, std::string> GtkClipboardAccess::write_image(const RgbaImage& image) {
    // Encoded once, here: every request is answered from the same bytes.
    PngScratch scratch;
    // Encoding comes before any claim, so a picture that cannot be encoded leaves the current
    // clipboard content in place.
    if (auto encoded = encode_png_rgba(image.width, image.height, image.pixels, scratch);
        !encoded) {
        return std::unexpected(std::move(encoded.error()));
    }
    auto offer = std::make_unique<Offer>();
    offer->targets.push_back(target("image/png", kPng));
    offer->png = std::move(scratch.encoded);
    return place(std::move(offer));
}

std::expected<void, std::string> GtkClipboardAccess::write_file_list(
    std::span<const std::string> paths) {
    // Both lists are built before the offer: if either fails, nothing is claimed. The paths also
    // go out as plain text, for programs that can paste only that.
    auto gnome_files = build_gnome_copied_files(paths);
    if (!gnome_files) return std::unexpected(std::move(gnome_files.error()));
    auto uri_list = build_uri_list(paths);
    if (!uri_list) return std::unexpected(std::move(uri_list.error()));
    auto offer = std::make_unique<Offer>();
    offer->targets.push_back(target("x-special/gnome-copied-files", kGnomeFiles));
    offer->targets.push_back(target("text/uri-list", kUriList));
    offer->gnome_files = std::move(*gnome_files);
    offer->uri_list = std::move(*uri_list);
    offer->add_text_targets(join_file_list(paths));
    return place(std::move(offer));
}

// Does nothing when the last write carried no text. GTK copies the string, so a later write may
// replace last_written_text_ freely.
void GtkClipboardAccess::offer_last_write_as_primary() {
    run_on_main([this] {
        if (!last_written_text_) return;
        gtk_clipboard_set_text(primary_, last_written_text_->data(),
                               static_cast<gint>(last_written_text_->size()));
    });
}

std::optional<std::uint64_t> GtkClipboardAccess::change_count() {
    if (!reader_) return std::nullopt;
    return reader_->owner_changes();
}

bool GtkClipboardAccess::reports_changes() {
    return reader_ && reader_->reports_owner_changes();
}

// Without change events the base class does the waiting. The reader's result is dropped: returning
// does not tell whether a change came or the time ran out, so callers must compare change_count()
// with `seen`.
void GtkClipboardAccess::wait_for_change(std::uint64_t seen, std::chrono::milliseconds longest) {
    if (!reports_changes()) return ClipboardAccess::wait_for_change(seen, longest);
    (void)reader_->wait_for_owner_change(seen, longest);
}

std::expected<bool, std::string> GtkClipboardAccess::is_marked_sensitive() {
    // Password managers mark their copies with this target, its value "secret". Its presence
    // is taken as the mark: that costs no transfer, and no owner that fails to deliver the
    // value can get a password recorded.
    const auto offer = offered();
    if (!offer) return std::unexpected(offer.error());
    return offer->password_hint;
}

}  // namespace nimbrel::linux_desktop
