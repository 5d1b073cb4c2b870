// The MPRIS source: GDBus on a thread of its own with its own main context.
#include "mpris_source.h"

#include <gio/gio.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "wce/kernel.h"

namespace player {

namespace {

// The trailing dot matters: a name needs something after it to count as a player, and Publish cuts
// exactly this many characters off to show the short name.
const char kPrefix[] = "org.mpris.MediaPlayer2.";
const char kObjectPath[] = "/org/mpris/MediaPlayer2";
const char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
const char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
// A call blocks the source's thread, so this also bounds how long one silent player holds up the
// signals queued behind it.
constexpr int kCallTimeoutMs = 1000;
constexpr size_t kMaxDevicePath = MAX_PATH - 1; // characters before the terminator

// compare clips the range to the text's length, so a text shorter than the prefix is simply
// unequal, and an empty prefix matches anything.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// UTF-8 as UTF-16; false for bytes that are not UTF-8.
bool ToUtf16(const std::string& text, std::u16string* out) {
    // The length comes back in 16-bit units, two for a character beyond U+FFFF. The buffer belongs
    // to GLib until g_free, and a failed conversion leaves out untouched.
    glong length = 0;
    gunichar2* units = g_utf8_to_utf16(text.data(), glong(text.size()), nullptr, &length, nullptr);
    if (!units) return false;
    out->assign(reinterpret_cast<const char16_t*>(units), size_t(length));
    g_free(units);
    return true;
}

// The device path of a host path inside the folder; empty when it is not inside.
std::u16string InFolder(const std::string& host, const FolderMapping& folder) {
    // The added slash makes the match end at a whole folder name: "/music" takes "/music/a.mp3"
    // but not "/music2/a.mp3". The mapping's host folder must therefore come without a slash at
    // its end.
    if (!StartsWith(host, folder.hostFolder + "/")) return {};
    // With "/music" mapped to "\Music", "/music/a/b.mp3" leaves "a/b.mp3" here and becomes
    // "\Music\a\b.mp3".
    std::string rest = host.substr(folder.hostFolder.size() + 1);
    for (char& c : rest)
        if (c == '/') c = '\\';
    std::u16string device;
    if (!ToUtf16(rest, &device)) return {};
    return folder.deviceFolder + u"\\" + device;
}

// Positions are stamped with the device's performance counter, not the host's clock, so that they
// can be compared with the counts the engine anchors its own position to.
LONGLONG DeviceCount() {
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

// A number of any of the integer or floating kinds players send.
bool Number(GVariant* value, double* out) {
    // The type is tested before each getter, because a GVariant getter may only be called on a
    // value of its own type. Any other type returns false and leaves out as it was.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64))
        *out = double(g_variant_get_int64(value));
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64))
        *out = double(g_variant_get_uint64(value));
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
        *out = double(g_variant_get_int32(value));
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        *out = double(g_variant_get_uint32(value));
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE))
        *out = g_variant_get_double(value);
    else
        return false;
    return true;
}

// Accepts object paths as well as strings, since track ids are normally the former and URLs the
// latter. Any other type reads as empty text.
std::string Text(GVariant* value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        return g_variant_get_string(value, nullptr);
    return {};
}

} // namespace

// Tries the folders in their order and returns the first that holds the file. An empty result
// comes with a reason in why; on success why is not written, and Publish relies on that to tell
// the two apart.
std::u16string DevicePathOfUrl(const std::string& url, const std::vector<FolderMapping>& folders,
                               std::string* why) {
    if (url.empty()) {
        *why = "the player names no file";
        return {};
    }
    if (!StartsWith(url, "file://")) {
        *why = "a stream, not a file: " + url;
        return {};
    }
    gchar* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
    if (!path) {
        *why = "not a file address: " + url;
        return {};
    }
    const std::string host = path;
    g_free(path);
    std::error_code error;
    // Resolves symbolic links and dots, so that a file reached through a link still matches the
    // folder it really lies in. The error_code overload reports failure instead of throwing, and
    // the loop then tries only the path as given.
    const std::string resolved = std::filesystem::weakly_canonical(host, error).string();
    for (const FolderMapping& folder : folders) {
        std::u16string device = InFolder(host, folder);
        if (device.empty() && !error) device = InFolder(resolved, folder);
        if (device.empty()) continue;
        // The first folder that matches decides: a path too long there is refused without trying
        // the remaining ones.
        if (device.size() > kMaxDevicePath) {
            *why = "the path is too long for the device: " + host;
            return {};
        }
        return device;
    }
    *why = "outside the music folder: " + host;
    return {};
}

// One player on the bus, as its properties and signals tell it.
struct Remote {
    std::string name; // org.mpris.MediaPlayer2.*
    std::string trackId, url;
    double length = 0; // seconds
    std::string status = "Stopped";
    double position = 0; // seconds at `at`
    // The counter reading at which position held. The two change together, or Extrapolated would
    // count the time between them twice or not at all.
    LONGLONG at = 0;
    double rate = 1;
    // Cleared when the player's full property set has no numeric Position; ReadPosition then stops
    // asking, and the position is only counted.
    bool reportsPosition = true;
};

// Everything the source's thread works with. The players, the followed name and the connection are
// touched only on that thread, by Main and by the signal handlers its loop runs, so they need no
// lock; status has a lock and calls is atomic because other threads read them. A signal updates
// its Remote, then Choose picks whom to follow and Publish hands the state to report, on this same
// thread.
struct MprisSource::Watch {
    MprisOptions options;
    Report report;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr;
    std::thread thread;
    double countsPerSecond = 1;
    // Signals carry the sender's unique name (such as ":1.42"), not its well-known one, so the
    // handlers can look a player up directly.
    std::map<std::string, Remote> remotes; // by unique name
    std::string followed;                  // unique name; empty: none
    std::vector<guint> subscriptions;
    mutable std::mutex statusLock;
    std::string status;
    std::atomic<unsigned long> calls{0};

    explicit Watch(MprisOptions o) : options(std::move(o)) {
        LARGE_INTEGER frequency;
        if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
            countsPerSecond = double(frequency.QuadPart);
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
    }
    ~Watch() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    void Main(std::promise<std::string>& started) {
        // GDBus delivers signals to the context that was the thread's default when they were
        // subscribed to. This must come before Connect and Subscribe, or the handlers would not
        // run in this loop.
        g_main_context_push_thread_default(context);
        const std::string error = Connect();
        if (error.empty()) {
            // Subscribing comes before listing, so a player that appears in between is not missed:
            // its signal waits in the context until the loop runs, and adding it a second time
            // just replaces its entry.
            Subscribe();
            ReadPlayers();
            Choose();
            Publish(false);
        }
        // Releases Start, which has been blocked until now. The first report has already run by
        // then, so report must not wait for the thread that called Start.
        started.set_value(error);
        if (error.empty()) g_main_loop_run(loop);
        for (guint id : subscriptions)
            g_dbus_connection_signal_unsubscribe(bus, id);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        // Whatever the closed connection still queued goes with the context.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
    }

    std::string Connect() {
        GError* error = nullptr;
        std::string address = options.busAddress;
        if (address.empty()) {
            gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (found) address = found;
            g_free(found);
        }
        // Opens a private connection rather than the process's shared one, so Main can close it
        // without cutting off other users. The message bus flag makes GDBus register with the bus
        // and obtain a unique name.
        if (!address.empty())
            bus = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        if (bus) return {};
        std::string why = "cannot reach the session bus";
        // At most one of the two calls above has set the error, since the second runs only once
        // there is an address.
        if (error) why += std::string(": ") + error->message;
        g_clear_error(&error);
        return why;
    }

    void Subscribe() {
        // The namespace match also lets through the bare name without a dot after it; the handler
        // drops that by testing for kPrefix.
        subscriptions.push_back(g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", "org.mpris.MediaPlayer2",
            G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, OnNameOwnerChanged, this, nullptr));
        // No sender is given, so this arrives from any connection with that object path; the
        // handler ignores senders it has no entry for. The interface name is the signal's first
        // argument and is matched by the bus.
        subscriptions.push_back(g_dbus_connection_signal_subscribe(
            bus, nullptr, kPropertiesInterface, "PropertiesChanged", kObjectPath,
            kPlayerInterface, G_DBUS_SIGNAL_FLAGS_NONE, OnPropertiesChanged, this, nullptr));
        subscriptions.push_back(g_dbus_connection_signal_subscribe(
            bus, nullptr, kPlayerInterface, "Seeked", kObjectPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, OnSeeked, this, nullptr));
    }

    // A call's reply, or null.
    GVariant* Call(const char* destination, const char* path, const char* interface,
                   const char* method, GVariant* parameters, const char* replyType) {
        // The synchronous call does not dispatch this thread's context, so no handler runs while
        // it waits and references into remotes stay valid across it. Errors, timeouts and replies
        // of another type all come back as null.
        ++calls;
        return g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters,
                                           G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                           kCallTimeoutMs, nullptr, nullptr);
    }

    void ReadPlayers() {
        GVariant* reply = Call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "ListNames", nullptr, "(as)");
        if (!reply) return;
        GVariantIter* names = nullptr;
        g_variant_get(reply, "(as)", &names);
        const gchar* name = nullptr;
        // The name is borrowed from the reply, which therefore stays referenced until the loop is
        // over.
        while (g_variant_iter_next(names, "&s", &name)) {
            if (!StartsWith(name, kPrefix)) continue;
            GVariant* owner = Call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "GetNameOwner",
                                   g_variant_new("(s)", name), "(s)");
            if (!owner) continue;
            const gchar* unique = nullptr;
            g_variant_get(owner, "(&s)", &unique);
            AddPlayer(name, unique);
            g_variant_unref(owner);
        }
        g_variant_iter_free(names);
        g_variant_unref(reply);
    }

    // A player at 10 s with rate 1.5 is at 13 s two seconds later; one that is not playing stays
    // where it was.
    double Extrapolated(const Remote& remote, LONGLONG now) const {
        if (remote.status != "Playing") return remote.position;
        return remote.position + double(now - remote.at) / countsPerSecond * remote.rate;
    }

    // Starts the entry afresh and fills it from one GetAll. Without a reply the player stays
    // listed by name as stopped with nothing open, and later signals can still fill it in.
    void AddPlayer(const std::string& name, const std::string& owner) {
        Remote& remote = remotes[owner];
        remote = Remote{};
        remote.name = name;
        remote.at = DeviceCount();
        GVariant* reply = Call(owner.c_str(), kObjectPath, kPropertiesInterface, "GetAll",
                               g_variant_new("(s)", kPlayerInterface), "(a{sv})");
        if (!reply) return;
        GVariant* properties = g_variant_get_child_value(reply, 0);
        // Apply goes first because it zeroes the position for a new track; the Position from the
        // same reply then replaces that, so 12500000 microseconds become 12.5 s.
        Apply(remote, properties);
        double microseconds = 0;
        GVariant* position = g_variant_lookup_value(properties, "Position", nullptr);
        remote.reportsPosition = position && Number(position, &microseconds);
        remote.position = remote.reportsPosition ? microseconds / 1e6 : 0;
        if (position) g_variant_unref(position);
        g_variant_unref(properties);
        g_variant_unref(reply);
    }

    // Takes the properties over; true when the play state, the track or the rate changed,
    // which moves the position in a way that only the player knows.
    bool Apply(Remote& remote, GVariant* properties) {
        // The position is brought up to now under the old status and rate before either changes. A
        // song at 10 s that is paused five seconds later is thus kept at 15 s; otherwise the pause
        // would throw it back to 10 s.
        const LONGLONG now = DeviceCount();
        const Remote before = remote;
        remote.position = Extrapolated(remote, now);
        remote.at = now;
        GVariantIter iter;
        g_variant_iter_init(&iter, properties);
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
            const std::string name = key;
            double number = 0;
            if (name == "PlaybackStatus")
                remote.status = Text(value);
            else if (name == "Rate" && Number(value, &number))
                remote.rate = number;
            else if (name == "Metadata" && g_variant_is_of_type(value, G_VARIANT_TYPE_VARDICT))
                ApplyMetadata(remote, value);
            g_variant_unref(value);
        }
        // Either one changing makes a new track, so a playlist that repeats a file under a new id
        // starts over.
        const bool newTrack = remote.trackId != before.trackId || remote.url != before.url;
        if (newTrack) remote.position = 0;
        return newTrack || remote.status != before.status || remote.rate != before.rate;
    }

    // Metadata arrives as a whole, so the old values are cleared first; a key the new track lacks
    // must not keep the last track's value. A length that is missing, zero or negative stays 0.
    static void ApplyMetadata(Remote& remote, GVariant* metadata) {
        remote.trackId.clear();
        remote.url.clear();
        remote.length = 0;
        GVariant* value = g_variant_lookup_value(metadata, "mpris:trackid", nullptr);
        if (value) remote.trackId = Text(value), g_variant_unref(value);
        value = g_variant_lookup_value(metadata, "xesam:url", nullptr);
        if (value) remote.url = Text(value), g_variant_unref(value);
        value = g_variant_lookup_value(metadata, "mpris:length", nullptr);
        double microseconds = 0;
        if (value && Number(value, &microseconds) && microseconds > 0)
            remote.length = microseconds / 1e6;
        if (value) g_variant_unref(value);
    }

    // Reads Position again; a player that cannot answer is counted on as it was.
    void ReadPosition(const std::string& owner, Remote& remote) {
        if (!remote.reportsPosition) return;
        GVariant* reply = Call(owner.c_str(), kObjectPath, kPropertiesInterface, "Get",
                               g_variant_new("(ss)", kPlayerInterface, "Position"), "(v)");
        if (!reply) return;
        GVariant* value = nullptr;
        // Unpacking the variant gives a reference of its own, released separately from the reply.
        g_variant_get(reply, "(v)", &value);
        double microseconds = 0;
        if (Number(value, &microseconds)) {
            remote.position = microseconds / 1e6;
            remote.at = DeviceCount();
        }
        g_variant_unref(value);
        g_variant_unref(reply);
    }

    // With "foo" asked for, "org.mpris.MediaPlayer2.foo" and
    // "org.mpris.MediaPlayer2.foo.instance7" match, but "org.mpris.MediaPlayer2.foobar" does not.
    bool Wanted(const Remote& remote) const {
        if (options.player.empty()) return true;
        const std::string name = kPrefix + options.player;
        return remote.name == name || StartsWith(remote.name, name + ".");
    }

    // The one to follow: the named one, else the one that plays.
    void Choose() {
        // A followed player that still plays is kept, so a second one starting up does not take
        // over.
        auto it = remotes.find(followed);
        if (it != remotes.end() && it->second.status == "Playing") return;
        for (const auto& [owner, remote] : remotes) {
            if (Wanted(remote) && remote.status == "Playing") {
                followed = owner;
                return;
            }
        }
        // Nobody wanted is playing, so the followed player stays while it is on the bus, paused or
        // stopped. Only when it has gone is the first wanted one taken, whatever its status.
        if (it != remotes.end()) return;
        followed.clear();
        for (const auto& [owner, remote] : remotes) {
            if (Wanted(remote)) {
                followed = owner;
                return;
            }
        }
    }

    void Publish(bool seeked) {
        Followed state;
        std::string status;
        auto it = remotes.find(followed);
        if (it == remotes.end()) {
            status = options.player.empty() ? "no media player on the bus"
                                            : "waiting for the player " + options.player;
        } else {
            const Remote& remote = it->second;
            const std::string shortName = remote.name.substr(sizeof kPrefix - 1);
            std::string why;
            state.url = DevicePathOfUrl(remote.url, options.folders, &why);
            // What the device cannot open is handed over as it stands: the song fails to
            // open and nothing is drawn for it.
            if (state.url.empty() && !remote.url.empty() && !ToUtf16(remote.url, &state.url))
                state.url = u"?";
            // The identity by which a new track is told from an update. The player's name is part
            // of it, so switching players counts as a new track even for the same file.
            state.track = remote.name + "\n" + remote.trackId + "\n" + remote.url;
            state.duration = remote.length;
            state.state = remote.status == "Playing"  ? wmppsPlaying
                          : remote.status == "Paused" ? wmppsPaused
                                                      : wmppsStopped;
            // Handed over with its own stamp, not brought up to now; the receiver counts on from
            // atCount at the given rate.
            state.position = remote.position;
            state.atCount = remote.at;
            state.rate = remote.rate;
            state.seeked = seeked;
            status = shortName + ": ";
            if (remote.url.empty())
                status += "nothing open";
            else if (!why.empty())
                status += why;
            else
                status += remote.reportsPosition ? "followed"
                                                 : "followed; it reports no position, so it is "
                                                   "counted from the start of the track";
        }
        {
            // The lock covers the assignment alone and is released before report runs, so report
            // may ask for Status.
            std::lock_guard guard(statusLock);
            this->status = status;
        }
        report(state);
    }

    static void OnNameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GVariant* parameters, gpointer data) {
        auto* watch = static_cast<Watch*>(data);
        const gchar *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
        if (!StartsWith(name, kPrefix)) return;
        // An empty old owner means the name has just appeared, an empty new one that it has gone;
        // with both set it changed hands, and the old entry goes before the new one is read.
        if (*oldOwner) {
            watch->remotes.erase(oldOwner);
            if (watch->followed == oldOwner) watch->followed.clear();
        }
        if (*newOwner) watch->AddPlayer(name, newOwner);
        watch->Choose();
        watch->Publish(false);
    }

    static void OnPropertiesChanged(GDBusConnection*, const gchar* sender, const gchar*,
                                    const gchar*, const gchar*, GVariant* parameters,
                                    gpointer data) {
        auto* watch = static_cast<Watch*>(data);
        auto it = watch->remotes.find(sender);
        if (it == watch->remotes.end()) return;
        const gchar* interface = nullptr;
        GVariant* changed = nullptr;
        GVariantIter* invalidated = nullptr;
        g_variant_get(parameters, "(&s@a{sv}as)", &interface, &changed, &invalidated);
        const bool lost = g_variant_iter_n_children(invalidated) > 0;
        g_variant_iter_free(invalidated);
        if (std::string(interface) == kPlayerInterface) {
            if (lost) {
                // Properties that must be asked for: read them all again.
                const std::string name = it->second.name, owner = it->first;
                // The name has to be a copy: AddPlayer blanks the entry before it stores the name
                // it was given.
                watch->AddPlayer(name, owner);
            } else if (watch->Apply(it->second, changed)) {
                // Only a change that Apply cannot account for costs a bus call; after other
                // updates, such as a late length, the counted position stands.
                watch->ReadPosition(it->first, it->second);
            }
            watch->Choose();
            watch->Publish(false);
        }
        g_variant_unref(changed);
    }

    static void OnSeeked(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                         const gchar*, GVariant* parameters, gpointer data) {
        auto* watch = static_cast<Watch*>(data);
        auto it = watch->remotes.find(sender);
        if (it == watch->remotes.end() ||
            !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(x)")))
            return;
        gint64 microseconds = 0;
        g_variant_get(parameters, "(x)", &microseconds);
        // The signal carries the new position itself, so nothing is asked of the player. Other
        // players' seeks are recorded too, but only the followed one's is published.
        it->second.position = double(microseconds) / 1e6;
        it->second.at = DeviceCount();
        if (watch->followed == it->first) watch->Publish(true);
    }
};

MprisSource::MprisSource(MprisOptions options) : options_(std::move(options)) {}

MprisSource::~MprisSource() {
    Stop();
}

// Returns once the bus is reached and the first state reported, or throws with the reason, leaving
// the source as if never started. The thread borrows the promise from this stack frame, which the
// wait on the future keeps alive.
void MprisSource::Start(Report report) {
    Stop();
    watch_ = std::make_unique<Watch>(options_);
    watch_->report = std::move(report);
    std::promise<std::string> started;
    std::future<std::string> error = started.get_future();
    watch_->thread = std::thread([this, &started] { watch_->Main(started); });
    const std::string why = error.get();
    if (!why.empty()) {
        watch_->thread.join();
        watch_.reset();
        throw std::runtime_error(why);
    }
}

// Does nothing when not started. It joins the source's thread, so it must not be called from
// report.
void MprisSource::Stop() {
    if (!watch_) return;
    // The quit is queued in the context instead of called directly: if it came before the loop had
    // begun to run, g_main_loop_run would start regardless and the join would never end.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        watch_->loop, nullptr);
    // The context takes a reference of its own, so the one from creation is dropped right after.
    g_source_attach(quit, watch_->context);
    g_source_unref(quit);
    watch_->thread.join();
    watch_.reset();
}

std::string MprisSource::Status() const {
    if (!watch_) return {};
    std::lock_guard guard(watch_->statusLock);
    return watch_->status;
}

// The count belongs to the running watch: it starts again from 0 with each Start and reads 0 after
// Stop.
unsigned long MprisSource::BusCalls() const {
    return watch_ ? watch_->calls.load() : 0;
}

} // namespace player
