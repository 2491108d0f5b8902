// For the updater's tests: minisign keys and signatures made here, and a small HTTPS server on loopback.
#pragma once

#include <csignal>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.hpp"

namespace critterpal::test {

// Makes signed updates and serves them over TLS, so the updater can be tested without outside
// services. MinisignTestKey draws a random key pair and writes its public key and signatures as
// the base64 of a minisign text file. TlsTestServer passes each connection of a LoopbackServer to
// answer, on a thread of its own, where the handshake is done, the request path recorded under a
// mutex and the reply left to the test's callback. Connections share one SSL context, so the
// server has to start after the context is made and stop before it is freed.
inline std::string base64(std::string_view bytes) {
  // sodium_base64_encoded_len counts the closing zero byte: 3 input bytes give 4 letters and a
  // length of 5. The resize below drops that byte again.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A minisign key pair; texts as the updater takes them (base64 of the whole key or signature file).
struct MinisignTestKey {
  // A random label that tells which key made a signature. It is not derived from the key, so tests
  // can pair an id with the wrong key.
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 64> secret_key{};

  MinisignTestKey() {
    // libsodium must be initialised before random bytes or keys are drawn. It returns 1 when that
    // was done earlier, so only a negative result ends the program.
    if (sodium_init() < 0) std::abort();
    randombytes_buf(key_id.data(), key_id.size());
    crypto_sign_keypair(public_key.data(), secret_key.data());
  }

  std::string public_key_text() const {
    // 2 letters, 8 id bytes and 32 key bytes make the 42 bytes of the key line.
    std::string raw = "Ed" + std::string(key_id.begin(), key_id.end()) + std::string(public_key.begin(), public_key.end());
    return base64("untrusted comment: minisign public key\n" + base64(raw) + "\n");
  }

  // `algorithm` "ED" (pre-hashed) or "Ed" (plain); any other two letters make an unknown algorithm.
  std::string sign(std::string_view message, std::string_view algorithm = "ED",
                   std::string trusted_comment = "timestamp:1765843200\tfile:critterpal\tversion:0.3.10",
                   const std::array<unsigned char, 8>* other_key_id = nullptr) const {
    std::array<unsigned char, 64> signature{};
    // "Ed" signs the message itself. Any other name, unknown ones included, signs the 64-byte
    // BLAKE2b digest of the message.
    if (algorithm == "Ed") {
      crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                           message.size(), secret_key.data());
    } else {
      std::array<unsigned char, 64> digest{};
      crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), nullptr, 0);
      crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), secret_key.data());
    }
    // The second signature covers the first signature's bytes followed by the comment text,
    // without its "trusted comment: " label, so a change to either breaks it.
    std::string global_input(signature.begin(), signature.end());
    global_input += trusted_comment;
    std::array<unsigned char, 64> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), secret_key.data());
    // Replaces just the id that is written out; the signing key stays the same.
    const auto& id = other_key_id ? *other_key_id : key_id;
    std::string line = std::string(algorithm) + std::string(id.begin(), id.end()) +
                       std::string(signature.begin(), signature.end());
    return base64("untrusted comment: signature from minisign secret key\n" + base64(line) + "\ntrusted comment: " +
                  trusted_comment + "\n" + base64(std::string(global.begin(), global.end())) + "\n");
  }
};

// HTTPS on 127.0.0.1 with the development service's certificate; `respond` writes each whole answer.
class TlsTestServer {
 public:
  using Send = std::function<bool(std::string_view)>;  // false once the client has gone
  using Respond = std::function<void(const std::string& path, const Send& send)>;

  TlsTestServer(const std::string& cert_file, const std::string& key_file, Respond respond)
      : respond_(std::move(respond)), ctx_(make_context(cert_file, key_file)) {}
  ~TlsTestServer() {
    // Set before the stop so that an answer waiting on this flag can finish. The context goes last
    // because running answers still use it.
    stopping_ = true;
    server_.stop();
    SSL_CTX_free(ctx_);
  }

  std::string url(std::string_view path) const { return "https://" + origin() + std::string(path); }
  std::string origin() const { return server_.origin(); }
  std::vector<std::string> requests() {
    // Returns a copy made under the lock, as connection threads may add to the list meanwhile.
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::atomic<bool> stopping_{false};

 private:
  static SSL_CTX* make_context(const std::string& cert_file, const std::string& key_file) {
    // A client that goes away mid-answer must not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str());
    SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM);
    return ctx;
  }

  void answer(int fd) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    // A client that breaks off the handshake, for example over the certificate, leaves no entry in
    // the requests.
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char buffer[4096];
      // A request head ends with an empty line and may arrive in several reads; the search covers
      // all that has been gathered.
      while (head.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      // The path stands between the first two spaces: for "GET /latest.json HTTP/1.1" start is 4
      // and the second space is at 16, giving 12 letters.
      const auto start = head.find(' ') + 1;
      const std::string path = head.substr(start, head.find(' ', start) - start);
      {
        // The lock has its own block so that it is free again before respond_, which may wait for
        // a long time while a test calls requests().
        std::lock_guard lock(mutex_);
        requests_.push_back(path);
      }
      respond_(path, [ssl](std::string_view bytes) {
        // An empty piece counts as sent without a call, because SSL_write has no defined result
        // for zero bytes.
        return bytes.empty() || SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0;
      });
      // Tells the client that the data ended on purpose, which matters for an answer without a
      // Content-Length.
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
  }

  Respond respond_;
  SSL_CTX* ctx_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  // Last, so it starts once everything it calls is ready.
  LoopbackServer server_{[this](int fd) { answer(fd); }, LoopbackServer::Connections::EachOnItsOwnThread};
};

}  // namespace critterpal::test
