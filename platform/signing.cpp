/*
 * Makes Ed25519 keys, signs and verifies messages, hashes bytes and converts binary to and from
 * Base64, through libsodium. Each public function first makes sure the library is started, so
 * callers need no set-up call and no order. The seed is the only secret a caller holds: the full
 * secret key is derived from it for each call and wiped before the return.
 */
#include "platform/signing.h"

#include <sodium.h>

#include <cerrno>

#include "platform/process.h"

namespace kavrel::platform {
namespace {

// Before every use: sodium_init does its work once and is then a check.
// A library that cannot start (no random source) ends the program.
void EnsureReady() {
  // 0 is the first start and 1 a repeated one, so only a negative result is a failure.
  if (sodium_init() < 0) {
    FatalError("can't start the cryptography library (libsodium)", EIO);
  }
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The secret key in libsodium's form (seed and public key) for `seed`.
void KeyPair(const KeySeed& seed, PublicKey* public_key,
             std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES>* secret) {
  crypto_sign_seed_keypair(public_key->data(), secret->data(), seed.data());
}

// libsodium writes these sizes through bare pointers, so a smaller array would be overrun.
static_assert(kSeedSize == crypto_sign_SEEDBYTES);
static_assert(kPublicKeySize == crypto_sign_PUBLICKEYBYTES);
static_assert(kSignatureSize == crypto_sign_BYTES);

}  // namespace

KeySeed NewKeySeed() {
  EnsureReady();
  KeySeed seed{};
  randombytes_buf(seed.data(), seed.size());
  return seed;
}

PublicKey PublicKeyOf(const KeySeed& seed) {
  EnsureReady();
  PublicKey public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
  KeyPair(seed, &public_key, &secret);
  // Unlike a plain memset, this wipe is not optimised away although the array is never read again.
  sodium_memzero(secret.data(), secret.size());
  return public_key;
}

Signature Sign(const KeySeed& seed, std::string_view message) {
  EnsureReady();
  PublicKey public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
  KeyPair(seed, &public_key, &secret);
  Signature signature{};
  crypto_sign_detached(signature.data(), nullptr, Bytes(message),
                       message.size(), secret.data());
  sodium_memzero(secret.data(), secret.size());
  return signature;
}

bool Verify(const PublicKey& key, std::string_view message,
            const Signature& signature) {
  EnsureReady();
  return crypto_sign_verify_detached(signature.data(), Bytes(message),
                                     message.size(), key.data()) == 0;
}

Hash HashOf(std::string_view bytes) {
  EnsureReady();
  Hash hash{};
  // No key is passed, so equal bytes give equal hashes; the array's size sets the hash length.
  crypto_generichash(hash.data(), hash.size(), Bytes(bytes), bytes.size(),
                     nullptr, 0);
  return hash;
}

std::string Base64(const std::uint8_t* bytes, std::size_t size) {
  EnsureReady();
  // The length counts the closing NUL: 32 bytes need 45, which leaves 44 characters.
  std::string text(
      sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size,
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the NUL that ends it
  return text;
}

bool FromBase64(std::string_view text, std::uint8_t* bytes, std::size_t size) {
  EnsureReady();
  std::size_t got = 0;
  const char* end = nullptr;
  // Given `end`, the decoder stops at a foreign character without failing, so the last test
  // rejects trailing text. On false, `bytes` may be partly written.
  return sodium_base642bin(bytes, size, text.data(), text.size(), nullptr, &got,
                           &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
         got == size && end == text.data() + text.size();
}

}  // namespace kavrel::platform
