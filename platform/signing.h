#ifndef KAVREL_PLATFORM_SIGNING_H_
#define KAVREL_PLATFORM_SIGNING_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Signatures and hashes from the host's cryptography library (libsodium):
// Ed25519 keys and signatures, BLAKE2b hashes and base64 text. Nothing of
// the cryptography is done here; this is the one place that calls it.
namespace kavrel::platform {

inline constexpr std::size_t kSeedSize = 32;
inline constexpr std::size_t kPublicKeySize = 32;
inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kHashSize = 32;

using KeySeed = std::array<std::uint8_t, kSeedSize>;
using PublicKey = std::array<std::uint8_t, kPublicKeySize>;
using Signature = std::array<std::uint8_t, kSignatureSize>;
using Hash = std::array<std::uint8_t, kHashSize>;

// A fresh secret key: 32 bytes from the system's random source, from which
// the whole key pair follows. Every function here ends the program when
// the library cannot start.
KeySeed NewKeySeed();

// The public key of the pair that `seed` makes.
PublicKey PublicKeyOf(const KeySeed& seed);

// The Ed25519 signature of `message` by the pair of `seed`.
Signature Sign(const KeySeed& seed, std::string_view message);

// True when `signature` is `key`'s over exactly `message`.
bool Verify(const PublicKey& key, std::string_view message,
            const Signature& signature);

// BLAKE2b of `bytes`, 32 bytes.
Hash HashOf(std::string_view bytes);

// Base64 with padding ("original" alphabet), and back; false for text that
// is not exactly `size` bytes in base64.
std::string Base64(const std::uint8_t* bytes, std::size_t size);
bool FromBase64(std::string_view text, std::uint8_t* bytes, std::size_t size);

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_SIGNING_H_
