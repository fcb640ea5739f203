#include "linux/gtk_clipboard.h"

#include <gdk/gdkx.h>

#include <chrono>
#include <climits>
#include <future>
#include <memory>
#include <thread>

#include "clipboard/file_uris.h"
#include "clipboard/text_bodies.h"
#include "linux/main_loop.h"
#include "store/classify.h"

namespace nimbrel::linux_desktop {
namespace {

template <typename Function>
GCallback as_callback(Function function) {
    return reinterpret_cast<GCallback>(function);
}

// Waits for an answer that a GTK callback delivers on the main loop. Off the loop's thread
// that is plain waiting; on it (or while no thread runs the loop) nobody else would turn the
// loop, so this thread does until the answer is in.
template <typename T>
T await_answer(std::future<T> answer) {
    GMainContext* main = g_main_context_default();
    const bool owner = g_main_context_is_owner(main) != FALSE;
    if (owner || g_main_context_acquire(main) != FALSE) {
        while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            g_main_context_iteration(main, TRUE);
        }
        if (!owner) g_main_context_release(main);
    }
    return answer.get();
}

// Runs `start` on the main loop with the promise of an answer, which `start` keeps or hands
// to a GTK request whose callback keeps it, and waits for that answer.
template <typename T, typename Start>
T ask_main_loop(Start start) {
    std::promise<T> promise;
    std::future<T> answer = promise.get_future();
    run_on_main([&] { start(std::move(promise)); });
    return await_answer(std::move(answer));
}

// A picture as 8-bit RGBA rows from the top; rows may carry padding, and the picture three
// channels without alpha.
std::expected<RgbaImage, std::string> rgba_from_pixbuf(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < (alpha ? 4 : 3) || width <= 0 ||
        height <= 0 || stride < width * channels) {
        return std::unexpected(std::string("the clipboard's picture has an unusable layout"));
    }
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.pixels.resize(std::size_t{image.width} * image.height * 4);
    const guint8* rows = gdk_pixbuf_read_pixels(pixbuf);
    std::uint8_t* out = image.pixels.data();
    for (std::size_t y = 0; y < image.height; ++y) {
        const guint8* in = rows + y * static_cast<std::size_t>(stride);
        for (std::size_t x = 0; x < image.width; ++x, in += channels, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = alpha ? in[3] : 0xFF;
        }
    }
    return image;
}

// A picture in any format the image loaders read, decoded on the calling thread.
std::expected<RgbaImage, std::string> decode_picture(const std::string& type,
                                                     std::string_view body) {
    const auto failure = [](GError* error) {
        std::string message = "the clipboard's picture could not be read: ";
        message += error != nullptr ? error->message : "no picture in the data";
        if (error != nullptr) g_error_free(error);
        return std::unexpected(std::move(message));
    };
    GError* error = nullptr;
    const std::unique_ptr<GdkPixbufLoader, decltype(&g_object_unref)> loader(
        gdk_pixbuf_loader_new_with_mime_type(type.c_str(), &error), &g_object_unref);
    if (!loader) return failure(error);
    const bool written =
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(body.data()),
                                body.size(), &error) != FALSE;
    // Closed in any case: the loader wants that before it goes.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr) != FALSE;
    if (!written || !closed) return failure(error);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // the loader's
    if (pixbuf == nullptr) return failure(nullptr);
    return rgba_from_pixbuf(pixbuf);
}

bool selection_has_owner(GtkClipboard* clipboard, GdkAtom selection) {
    GdkDisplay* display = gtk_clipboard_get_display(clipboard);
    const bool on_x11 = g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(display),
                                                   gdk_x11_display_get_type()) != FALSE;
    if (!on_x11) return true;  // cannot tell: count it as there
    return XGetSelectionOwner(gdk_x11_display_get_xdisplay(display),
                              gdk_x11_atom_to_xatom_for_display(display, selection)) != None;
}

std::string unreadable(std::string_view what) {
    return "the clipboard's " + std::string(what) + " could not be read";
}

template <typename T>
ClipboardAccess::Read<T> found(T value) {
    return std::optional<T>(std::move(value));
}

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

GtkTargetEntry target(const char* name, Body body) {
    return GtkTargetEntry{const_cast<gchar*>(name), 0, body};
}

void set_bytes(GtkSelectionData* data, const std::string& bytes) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(bytes.data()),
                           static_cast<gint>(bytes.size()));
}

}  // namespace

struct GtkClipboardAccess::Offer {
    std::vector<GtkTargetEntry> targets;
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
    run_on_main([this] {
        atoms_ = Atoms{
            .clipboard = gdk_atom_intern_static_string("CLIPBOARD"),
            .utf8_string = gdk_atom_intern_static_string("UTF8_STRING"),
            .utf8_plain = gdk_atom_intern_static_string("text/plain;charset=utf-8"),
            .html = gdk_atom_intern_static_string("text/html"),
            .png = gdk_atom_intern_static_string("image/png"),
            .gnome_files = gdk_atom_intern_static_string("x-special/gnome-copied-files"),
            .uri_list = gdk_atom_intern_static_string("text/uri-list"),
            .password_hint = gdk_atom_intern_static_string("x-kde-passwordManagerHint"),
        };
        clipboard_ = gtk_clipboard_get(atoms_.clipboard);
        primary_ = gtk_clipboard_get(GDK_SELECTION_PRIMARY);
        loadable_images_ = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_image_targets(loadable_images_, 0, FALSE);
        counts_changes_ = gdk_display_request_selection_notification(
                              gtk_clipboard_get_display(clipboard_), atoms_.clipboard) != FALSE;
        // GDK reports every new owner (XFixes), this program included; the count is read from
        // any thread.
        owner_change_handler_ = g_signal_connect_data(
            clipboard_, "owner-change", as_callback(+[](GtkClipboard*, GdkEvent*, gpointer self) {
                static_cast<GtkClipboardAccess*>(self)->changes_.fetch_add(1);
            }),
            this, nullptr, static_cast<GConnectFlags>(0));
    });
}

GtkClipboardAccess::~GtkClipboardAccess() {
    run_on_main([this] {
        g_signal_handler_disconnect(clipboard_, owner_change_handler_);
        gtk_target_list_unref(loadable_images_);
    });
}

std::expected<GtkClipboardAccess::Offered, std::string> GtkClipboardAccess::offered() {
    using Answer = std::expected<Offered, std::string>;
    struct Request {
        GtkClipboardAccess* self;
        std::uint64_t changes;  // the count when the request went out
        std::promise<Answer> answer;
    };
    return ask_main_loop<Answer>([this](std::promise<Answer> answer) {
        const std::uint64_t now = changes_.load();
        if (offered_cache_ && offered_cache_->first == now) {
            answer.set_value(offered_cache_->second);
            return;
        }
        gtk_clipboard_request_targets(
            clipboard_,
            +[](GtkClipboard* clipboard, GdkAtom* targets, gint count, gpointer data) {
                const std::unique_ptr<Request> request(static_cast<Request*>(data));
                GtkClipboardAccess& self = *request->self;
                if (targets == nullptr && selection_has_owner(clipboard, self.atoms_.clipboard)) {
                    request->answer.set_value(
                        std::unexpected(std::string("the clipboard's owner did not answer")));
                    return;
                }
                Offered offered;
                if (targets != nullptr) {
                    offered.text = gtk_targets_include_text(targets, count) != FALSE;
                }
                const Atoms& atoms = self.atoms_;
                for (gint i = 0; i < count && targets != nullptr; ++i) {
                    const GdkAtom atom = targets[i];
                    offered.utf8_string |= atom == atoms.utf8_string;
                    offered.utf8_plain |= atom == atoms.utf8_plain;
                    offered.html |= atom == atoms.html;
                    offered.png |= atom == atoms.png;
                    offered.gnome_files |= atom == atoms.gnome_files;
                    offered.uri_list |= atom == atoms.uri_list;
                    offered.password_hint |= atom == atoms.password_hint;
                    if (offered.other_image == nullptr && atom != atoms.png &&
                        gtk_target_list_find(self.loadable_images_, atom, nullptr) != FALSE) {
                        gchar* name = gdk_atom_name(atom);
                        offered.other_image = atom;
                        offered.other_image_type = name;
                        g_free(name);
                    }
                }
                // A change of owner while the answer was on its way may already be counted;
                // the answer is then kept for nothing.
                if (self.counts_changes_ && self.changes_.load() == request->changes) {
                    self.offered_cache_.emplace(request->changes, offered);
                }
                request->answer.set_value(offered);
            },
            new Request{this, now, std::move(answer)});
    });
}

std::optional<std::string> GtkClipboardAccess::contents(GdkAtom target) {
    using Answer = std::optional<std::string>;
    return ask_main_loop<Answer>([this, target](std::promise<Answer> answer) {
        gtk_clipboard_request_contents(
            clipboard_, target,
            +[](GtkClipboard*, GtkSelectionData* data, gpointer promise) {
                const std::unique_ptr<std::promise<Answer>> owned(
                    static_cast<std::promise<Answer>*>(promise));
                const gint length = gtk_selection_data_get_length(data);
                const guchar* bytes = gtk_selection_data_get_data(data);
                if (length < 0) {
                    owned->set_value(std::nullopt);
                } else if (bytes == nullptr) {
                    owned->set_value(std::string());
                } else {
                    owned->set_value(std::string(reinterpret_cast<const char*>(bytes),
                                                 static_cast<std::size_t>(length)));
                }
            },
            new std::promise<Answer>(std::move(answer)));
    });
}

ClipboardAccess::Read<std::string> GtkClipboardAccess::read_text() {
    const auto offer = offered();
    if (!offer) return std::unexpected(offer.error());
    if (!offer->text) return std::nullopt;
    if (offer->utf8_string || offer->utf8_plain) {
        // Taken byte for byte: GTK's own text reading turns CR LF into LF for some targets,
        // which would make a text the program wrote look new when it comes back.
        const auto body = contents(offer->utf8_string ? atoms_.utf8_string : atoms_.utf8_plain);
        if (!body) return std::unexpected(unreadable("text"));
        return found(text_from_utf8_body(*body));
    }
    // Older forms (STRING, COMPOUND_TEXT, ...): GTK converts them to UTF-8.
    using Answer = std::optional<std::string>;
    const Answer text = ask_main_loop<Answer>([this](std::promise<Answer> answer) {
        gtk_clipboard_request_text(
            clipboard_,
            +[](GtkClipboard*, const gchar* converted, gpointer promise) {
                const std::unique_ptr<std::promise<Answer>> owned(
                    static_cast<std::promise<Answer>*>(promise));
                owned->set_value(converted != nullptr ? Answer(converted) : std::nullopt);
            },
            new std::promise<Answer>(std::move(answer)));
    });
    if (!text) return std::unexpected(unreadable("text"));
    return found(text_from_utf8_body(*text));
}

ClipboardAccess::Read<RgbaImage> GtkClipboardAccess::read_image() {
    const auto offer = offered();
    if (!offer) return std::unexpected(offer.error());
    if (offer->png) {
        const auto body = contents(atoms_.png);
        if (!body) return std::unexpected(unreadable("picture"));
        auto image = decode_png_rgba(
            std::span(reinterpret_cast<const std::uint8_t*>(body->data()), body->size()));
        if (!image) return std::unexpected(std::move(image.error()));
        return found(std::move(*image));
    }
    if (offer->other_image == nullptr) return std::nullopt;
    const auto body = contents(offer->other_image);
    if (!body) return std::unexpected(unreadable("picture"));
    auto image = decode_picture(offer->other_image_type, *body);
    if (!image) return std::unexpected(std::move(image.error()));
    return found(std::move(*image));
}

ClipboardAccess::Read<std::string> GtkClipboardAccess::read_html_fragment() {
    const auto offer = offered();
    if (!offer) return std::unexpected(offer.error());
    if (!offer->html) return std::nullopt;
    const auto body = contents(atoms_.html);
    if (!body) return std::unexpected(unreadable("HTML"));
    return found(html_from_body(*body));
}

ClipboardAccess::Read<std::vector<std::string>> GtkClipboardAccess::read_file_list() {
    const auto offer = offered();
    if (!offer) return std::unexpected(offer.error());
    const auto listed = [](std::vector<std::string> paths) -> Read<std::vector<std::string>> {
        if (paths.empty()) return std::nullopt;  // no file of this machine among them
        return found(std::move(paths));
    };
    if (offer->gnome_files) {
        if (const auto body = contents(atoms_.gnome_files)) {
            if (auto paths = parse_gnome_copied_files(*body)) return listed(std::move(*paths));
        }
        if (!offer->uri_list) return std::unexpected(unreadable("file list"));
    }
    if (!offer->uri_list) return std::nullopt;
    const auto body = contents(atoms_.uri_list);
    if (!body) return std::unexpected(unreadable("file list"));
    return listed(parse_uri_list(*body));
}

std::expected<void, std::string> GtkClipboardAccess::place(std::unique_ptr<Offer> offer) {
    for (const std::string* body :
         {&offer->text, &offer->html, &offer->png, &offer->gnome_files, &offer->uri_list}) {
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
            const gboolean taken = gtk_clipboard_set_with_data(
                clipboard_, offer->targets.data(), count,
                +[](GtkClipboard*, GtkSelectionData* data, guint body, gpointer bodies) {
                    static_cast<const Offer*>(bodies)->answer(data, body);
                },
                +[](GtkClipboard*, gpointer bodies) { delete static_cast<Offer*>(bodies); },
                offer.get());
            if (taken == FALSE) return false;
            Offer* kept = offer.release();  // the clipboard's now, until the clear function
            last_written_text_ =
                kept->offers_text ? std::optional<std::string>(kept->text) : std::nullopt;
            // A clipboard manager, where one runs, may take a copy of these before the program
            // ends; without one this does nothing.
            gtk_clipboard_set_can_store(clipboard_, kept->targets.data(),
                                        static_cast<gint>(kept->targets.size()));
            offered_cache_.reset();
            return true;
        });
        if (placed) return {};
        if (attempt == kWriteAttempts) {
            return std::unexpected(std::string(
                "无法打开剪贴板：the X server did not give this program the selection"));
        }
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

void GtkClipboardAccess::offer_last_write_as_primary() {
    run_on_main([this] {
        if (!last_written_text_) return;
        gtk_clipboard_set_text(primary_, last_written_text_->data(),
                               static_cast<gint>(last_written_text_->size()));
    });
}

std::optional<std::uint64_t> GtkClipboardAccess::change_count() {
    if (!counts_changes_) return std::nullopt;
    return changes_.load();
}

bool GtkClipboardAccess::is_marked_sensitive() {
    // Password managers mark their copies with this target, its value "secret". Its presence
    // is taken as the mark: that costs no transfer, and no owner that fails to deliver the
    // value can get a password recorded.
    const auto offer = offered();
    return !offer || offer->password_hint;
}

}  // namespace nimbrel::linux_desktop
