// Callbacks that cannot outlive their object. The object owns a Lease; each asynchronous
// completion or event handler it gives away holds a Rental of it, and does nothing once the lease
// has ended (the object is gone). Single-threaded: leases and rentals live on the event-loop
// thread.
#pragma once

#include <memory>

namespace shell {

class Rental {
 public:
  explicit operator bool() const { return !token_.expired(); }

 private:
  friend class Lease;
  explicit Rental(std::weak_ptr<const int> token) : token_(std::move(token)) {}
  std::weak_ptr<const int> token_;
};

class Lease {
 public:
  Lease() = default;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  Rental rent() const { return Rental(token_); }
  // Ends the lease early: every rental is void from now on.
  void end() { token_.reset(); }

 private:
  std::shared_ptr<const int> token_ = std::make_shared<const int>(0);
};

}  // namespace shell
