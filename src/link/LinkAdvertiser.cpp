/*
 * Publishes one service through the Avahi daemon, from a client that runs on a thread of its own.
 * advertise() stores the service, makes poll and client and starts the thread; after that Avahi's
 * state changes drive publish(), which fills and commits the entry group. No lock guards the
 * fields that the callback shares with the owner's thread: they are replaced only while Avahi's
 * thread is not running. publishedHostName() stays apart from all this, with a short-lived client
 * that touches no field.
 */
#include "link/LinkAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include "log/Log.h"

namespace brevanto {

namespace {

class AvahiAdvertiser final : public LinkAdvertiser {
 public:
  ~AvahiAdvertiser() override { withdraw(); }

  void advertise(const Service& service) override {
    // Stops an earlier announcement's thread first, so that service_ is not overwritten while a
    // callback reads it.
    withdraw();
    service_ = service;
    poll_ = avahi_threaded_poll_new();
    if (!poll_) return;
    int error = 0;
    // Its first state comes in this call, on this thread; later ones on Avahi's.
    client_ =
        avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), &AvahiAdvertiser::changed, this, &error);
    if (!client_) {
      qCInfo(Log::app, "iPhone link not announced on the local network (%s); phones reach it by its pairing code",
             avahi_strerror(error));
      // Leaves poll_ null, which withdraw() takes to mean that nothing is announced.
      avahi_threaded_poll_free(poll_);
      poll_ = nullptr;
      return;
    }
    // Started last: until here no second thread exists, so client_ and a group made by the first
    // state are in place before later callbacks run.
    avahi_threaded_poll_start(poll_);
  }

  void withdraw() override {
    // A null poll_ means the other pointers hold nothing either, so repeated calls and the
    // destructor's call do nothing.
    if (!poll_) return;
    // Waits for Avahi's thread to end, so no callback can meet a freed client. For that reason it
    // must not be reached from a callback. The client goes before the poll it is attached to.
    avahi_threaded_poll_stop(poll_);
    if (client_) avahi_client_free(client_);  // frees its entry group too
    avahi_threaded_poll_free(poll_);
    client_ = nullptr;
    group_ = nullptr;
    poll_ = nullptr;
  }

  std::optional<std::string> publishedHostName() override {
    // A client of its own, asked at once: where no daemon runs it fails without waiting.
    AvahiSimplePoll* poll = avahi_simple_poll_new();
    if (!poll) return std::nullopt;
    int error = 0;
    AvahiClient* client = avahi_client_new(
        avahi_simple_poll_get(poll), AvahiClientFlags(0), [](AvahiClient*, AvahiClientState, void*) {}, nullptr,
        &error);
    std::optional<std::string> name;
    if (client) {
      const AvahiClientState state = avahi_client_get_state(client);
      // Not while it has lost its name to another host's and looks for another.
      if (state == AVAHI_CLIENT_S_RUNNING || state == AVAHI_CLIENT_S_REGISTERING)
        if (const char* fqdn = avahi_client_get_host_name_fqdn(client); fqdn && *fqdn) name = fqdn;
      // fqdn points into the client; name holds a copy by now.
      avahi_client_free(client);
    }
    avahi_simple_poll_free(poll);
    return name;
  }

 private:
  // Works with the client it is handed, because client_ is still null when the first state arrives
  // inside avahi_client_new().
  static void changed(AvahiClient* client, AvahiClientState state, void* user) {
    auto* self = static_cast<AvahiAdvertiser*>(user);
    if (state == AVAHI_CLIENT_S_RUNNING) self->publish(client);
    if (state == AVAHI_CLIENT_FAILURE)
      qCInfo(Log::app, "iPhone link no longer announced on the local network (%s)",
             avahi_strerror(avahi_client_errno(client)));
  }

  void publish(AvahiClient* client) {
    if (!group_) group_ = avahi_entry_group_new(client, nullptr, nullptr);
    // A group that already has entries is left alone, so a repeated RUNNING state does not add the
    // service twice.
    if (!group_ || !avahi_entry_group_is_empty(group_)) return;
    AvahiStringList* txt = nullptr;
    // Each call returns the new head of the list, and null is the empty list to begin with.
    for (const auto& [key, value] : service_.txt) txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
    // Unspecified interface and protocol mean all of them; the null domain and host stand for the
    // daemon's defaults. Adding only fills the group, and the commit below makes it visible.
    const int added = avahi_entry_group_add_service_strlst(
        group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), service_.name.c_str(),
        std::string(kServiceType).c_str(), nullptr, nullptr, service_.port, txt);
    avahi_string_list_free(txt);
    if (added < 0 || avahi_entry_group_commit(group_) < 0)
      qCInfo(Log::app, "iPhone link not announced on the local network (%s)", avahi_strerror(added));
  }

  // Kept as a member because publish() may run long after advertise() has returned.
  Service service_;
  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  // Owned by client_, which frees it.
  AvahiEntryGroup* group_ = nullptr;
};

}  // namespace

LinkAdvertiser::Service LinkAdvertiser::serviceFor(const std::string& machineName, const Uuid& machineID,
                                                   const std::string& host, std::uint16_t port) {
  // The port goes out twice: as the service's own number and as TXT text, so 4000 also appears as
  // "4000".
  return {machineName, port, {{"id", machineID.text()}, {"host", host}, {"port", std::to_string(port)}}};
}

std::unique_ptr<LinkAdvertiser> LinkAdvertiser::avahi() { return std::make_unique<AvahiAdvertiser>(); }

}  // namespace brevanto
