// Which thread enqueued each recent request, by its sender and sequence: where registrations of
// one name are kept apart by thread, a reply reaches the registration of the thread that sent the
// request it answers. The book keeps the latest RequestOriginsKept requests; a reply to an older
// one is taken for a block without a known origin.
#ifndef KVSERIAL_TESTBED_WKVIPC_REQUEST_ORIGINS_H
#define KVSERIAL_TESTBED_WKVIPC_REQUEST_ORIGINS_H

#include <windows.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace wkvipc {

const size_t RequestOriginsKept = 4096;

class RequestOrigins {
 public:
  void Note(const std::string& sender, DWORD sequence, std::thread::id thread);
  // The thread that enqueued the request of `sender` with `sequence`; false when not known.
  bool Find(const std::string& sender, DWORD sequence, std::thread::id* thread);

 private:
  using Key = std::pair<std::string, DWORD>;
  std::mutex lock_;
  std::map<Key, std::thread::id> origins_;
  std::deque<Key> order_;  // oldest first, for the bound
};

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_REQUEST_ORIGINS_H
