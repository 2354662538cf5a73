#pragma once
// A publisher key pair made in the test, for statements signed in process.
#include <sodium.h>

#include <string>
#include <string_view>

namespace lumo::test {

class TestKey {
  public:
    TestKey() {
        if (sodium_init() >= 0) crypto_sign_keypair(pk_, sk_);
    }
    ~TestKey() { sodium_memzero(sk_, sizeof sk_); }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    // The public key as a build takes it (LUMOPAGE_PUBLISHER_KEY).
    std::string hex() const {
        char out[sizeof pk_ * 2 + 1];
        sodium_bin2hex(out, sizeof out, pk_, sizeof pk_);
        return out;
    }
    // The detached signature of the bytes.
    std::string sign(std::string_view bytes) const {
        std::string sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             sk_);
        return sig;
    }

  private:
    unsigned char pk_[crypto_sign_PUBLICKEYBYTES] = {};
    unsigned char sk_[crypto_sign_SECRETKEYBYTES] = {};
};

}  // namespace lumo::test
