/*
 * Keeps a set of the services announced on the local network and reports it whole. A new
 * announcement goes from browsed() to a resolver, whose answer resolved() stores in found_; a
 * removal erases its entry, and both then call tell(). Those callbacks run on Avahi's thread, so
 * they touch found_ under the mutex and reach the handlers through post(), which queues the work
 * on the thread that called browse(). cancel() stops Avahi's thread first and then destroys the
 * context the queued work depends on.
 */
#include <map>
#include <mutex>
#include <tuple>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <QObject>
#include <QPointer>

#include "link/MacDiscovery.h"
#include "log/Log.h"

namespace brevanto {

namespace {

// Browses "_brevanto._udp" in "local." through Avahi's daemon on a thread of Avahi's
// own, resolving each announcement to its TXT record; the owner's handlers are
// called on the owner's thread with the whole set at each change.
class AvahiBrowser final : public LinkBrowser {
 public:
  ~AvahiBrowser() override { cancel(); }

  void browse(Handlers handlers) override {
    // Starting again first ends the earlier search, so neither its entries nor its queued calls
    // reach the new handlers.
    cancel();
    handlers_ = std::move(handlers);
    // Created here so that it belongs to the calling thread, which is where post() delivers.
    context_ = std::make_unique<QObject>();
    poll_ = avahi_threaded_poll_new();
    int error = 0;
    if (poll_)
      client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), nullptr, nullptr, &error);
    if (poll_ && client_)
      browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                           std::string(LinkAdvertiser::kServiceType).c_str(), "local",
                                           AvahiLookupFlags(0), &AvahiBrowser::browsed, this);
    // Each step is tried only if the one before it worked, so this single test covers a failure of
    // any of them.
    if (!browser_) {
      // Logged before release(), which frees the client that holds the error.
      qCInfo(Log::app, "The local network cannot be looked through (%s); the stored address is dialled",
             avahi_strerror(client_ ? avahi_client_errno(client_) : error));
      release();
      // Posted and not called directly, so the owner hears of it after browse() has returned.
      // release() leaves context_ alone, which this needs.
      post([](AvahiBrowser& me) {
        if (me.handlers_.failed) me.handlers_.failed();
      });
      return;
    }
    // Started last, so client_ and browser_ are set before a callback can run on the new thread.
    avahi_threaded_poll_start(poll_);
  }

  void cancel() override {
    // Avahi's thread has to be stopped before context_ goes, because post() reads context_ from
    // it.
    release();
    context_.reset();  // what was posted and not yet delivered is dropped
  }

 private:
  using Key = std::tuple<AvahiIfIndex, AvahiProtocol, std::string>;

  void release() {
    // The order matters: once the thread has stopped no callback is using the client, and the
    // client is freed before the poll it runs on. Stopping waits for the thread, so this must not
    // be called from a callback.
    if (poll_) avahi_threaded_poll_stop(poll_);
    if (client_) avahi_client_free(client_);  // with its browser and resolvers
    if (poll_) avahi_threaded_poll_free(poll_);
    client_ = nullptr;
    browser_ = nullptr;
    poll_ = nullptr;
    const std::scoped_lock lock(mutex_);
    found_.clear();
  }

  // On Avahi's thread.
  static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                      const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* user) {
    auto* self = static_cast<AvahiBrowser*>(user);
    switch (event) {
      case AVAHI_BROWSER_NEW:
        // The resolver is not kept: resolved() frees it after its answer, and freeing the client
        // takes care of one that has not answered.
        avahi_service_resolver_new(self->client_, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                   AvahiLookupFlags(0), &AvahiBrowser::resolved, self);
        break;
      case AVAHI_BROWSER_REMOVE: {
        {
          const std::scoped_lock lock(self->mutex_);
          // The same service can be announced on several interfaces and over both IPv4 and IPv6.
          // Each has its own key, so losing one leaves the others, and one name can appear more
          // than once in the results.
          self->found_.erase({interface, protocol, name});
        }
        self->tell();
        break;
      }
      case AVAHI_BROWSER_FAILURE:
        self->post([](AvahiBrowser& me) {
          if (me.handlers_.failed) me.handlers_.failed();
        });
        break;
      default:
        break;
    }
  }

  static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiResolverEvent event, const char* name, const char*, const char*, const char*,
                       const AvahiAddress*, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* user) {
    auto* self = static_cast<AvahiBrowser*>(user);
    // A failed lookup stores and reports nothing, but its resolver is still freed below.
    if (event == AVAHI_RESOLVER_FOUND) {
      LinkAdvertiser::Service service{name ? name : "", port, {}};
      for (AvahiStringList* at = txt; at; at = avahi_string_list_get_next(at)) {
        char* key = nullptr;
        char* value = nullptr;
        // An entry without a value is kept with an empty text, and a repeated key takes the later
        // value.
        if (avahi_string_list_get_pair(at, &key, &value, nullptr) == 0 && key) service.txt[key] = value ? value : "";
        avahi_free(key);
        avahi_free(value);
      }
      {
        const std::scoped_lock lock(self->mutex_);
        // std::move is just a cast here; the contents move in the assignment, after the key has
        // copied the name.
        self->found_[{interface, protocol, service.name}] = std::move(service);
      }
      self->tell();
    }
    avahi_service_resolver_free(resolver);
  }

  void tell() {
    // found_ is copied when the call is delivered, not when it is posted, so changes in quick
    // succession all report the latest set. The lock ends before the handler runs, which lets the
    // handler call cancel(), as that locks the mutex too.
    post([](AvahiBrowser& me) {
      Results results;
      {
        const std::scoped_lock lock(me.mutex_);
        for (const auto& [key, service] : me.found_) results.push_back(service);
      }
      if (me.handlers_.changed) me.handlers_.changed(results);
    });
  }

  // A plain function pointer cannot capture, so the work gets its state from the browser at
  // delivery.
  void post(void (*work)(AvahiBrowser&)) {
    QPointer<QObject> context(context_.get());
    QMetaObject::invokeMethod(
        context_.get(),
        [this, work, context] {
          // The object destroys context_ in its destructor, so a live context means that this is
          // still valid.
          if (context) work(*this);
        },
        Qt::QueuedConnection);
  }

  Handlers handlers_;
  std::unique_ptr<QObject> context_;  // lives on the owner's thread
  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiServiceBrowser* browser_ = nullptr;
  std::mutex mutex_;
  std::map<Key, LinkAdvertiser::Service> found_;
};

}  // namespace

std::unique_ptr<LinkBrowser> LinkBrowser::avahi() { return std::make_unique<AvahiBrowser>(); }

}  // namespace brevanto
