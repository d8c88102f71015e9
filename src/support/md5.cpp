#include "support/md5.hpp"

#include <openssl/evp.h>

#include <cctype>
#include <memory>

namespace tessaly {

namespace {

using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// The algorithm is looked up once: looking it up for every digest costs more than
// hashing a short text.
const EVP_MD* md5Algorithm() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return fetched != nullptr ? fetched : EVP_md5();
}

Context newContext() {
  Context ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (ctx && EVP_DigestInit_ex(ctx.get(), md5Algorithm(), nullptr) != 1) ctx.reset();
  return ctx;
}

std::string finalHex(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ctx || EVP_DigestFinal_ex(ctx, digest, &length) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace

std::string md5Hex(std::string_view bytes) {
  // One context per thread, set up again for every text (picture names take one each).
  thread_local const Context ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md5Algorithm(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1)
    return {};
  return finalHex(ctx.get());
}

struct Md5::Impl {
  Context ctx = newContext();
  bool ok = ctx != nullptr;
};

Md5::Md5() : impl_(std::make_unique<Impl>()) {}
Md5::~Md5() = default;

void Md5::update(std::string_view bytes) {
  if (impl_->ok && EVP_DigestUpdate(impl_->ctx.get(), bytes.data(), bytes.size()) != 1)
    impl_->ok = false;
}

std::string Md5::hex() {
  return impl_->ok ? finalHex(impl_->ctx.get()) : std::string();
}

std::string md5HexUpper(std::string_view bytes) {
  std::string out = md5Hex(bytes);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace tessaly
