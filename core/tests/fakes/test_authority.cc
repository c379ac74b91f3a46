// The test authority on OpenSSL: two P-256 keys, a CA certificate and a server certificate.
#include "fakes/test_authority.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "fakes/openssl_handles.h"

namespace tamrix::fakes {

namespace {

// Adds one v3 extension, written as in an OpenSSL configuration file, with `issuer` as the
// issuing certificate (the certificate itself for a self-signed one).
bool add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  // X509V3_set_ctx() leaves the context's configuration database pointer alone, so this clears
  // what would otherwise be an uninitialised value.
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  // X509_add_ext() appends a copy (-1 means at the end), so the extension made here is freed
  // whether or not adding it worked.
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// A certificate for `key` named `common_name`, signed with `issuer_key` under `issuer`'s name
// (its own name and key when `issuer` is null).
Certificate make_certificate(EVP_PKEY* key, const char* common_name, long serial, X509* issuer,
                             EVP_PKEY* issuer_key) {
  Certificate certificate(X509_new());
  if (!certificate) return nullptr;
  X509* c = certificate.get();
  X509_NAME* name = X509_get_subject_name(c);
  // The chain stops at the first step that fails. Version 2 means X.509 v3, since the field counts
  // from zero, and v3 is what allows extensions. Validity runs from a minute before now to an hour
  // after it. The name belongs to the certificate, so adding the CN changes the certificate
  // directly, and that must come before a self-signed one copies its name as issuer.
  bool made =
      X509_set_version(c, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(c), serial) == 1 &&
      X509_gmtime_adj(X509_getm_notBefore(c), -60) != nullptr &&
      X509_gmtime_adj(X509_getm_notAfter(c), 3600) != nullptr && X509_set_pubkey(c, key) == 1 &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                 0) == 1 &&
      X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1;
  X509* signer = issuer != nullptr ? issuer : c;
  if (made && issuer == nullptr) {
    // The subject key identifier is a hash of the public key, so the key has to be set by now.
    // Certificates issued later refer to this identifier.
    made = add_extension(c, signer, NID_basic_constraints, "critical,CA:TRUE") &&
           add_extension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
           add_extension(c, signer, NID_subject_key_identifier, "hash");
  } else if (made) {
    made = add_extension(c, signer, NID_basic_constraints, "critical,CA:FALSE") &&
           add_extension(c, signer, NID_key_usage, "critical,digitalSignature") &&
           add_extension(c, signer, NID_ext_key_usage, "serverAuth") &&
           add_extension(c, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
           add_extension(c, signer, NID_authority_key_identifier, "keyid");
  }
  // Signing comes last because the signature covers the fields and extensions; a later change
  // would invalidate it. Success is a positive signature length, not 1.
  made = made && X509_sign(c, issuer_key, EVP_sha256()) > 0;
  return made ? std::move(certificate) : nullptr;
}

std::string text_of(BIO* bio) {
  char* data = nullptr;
  // The data pointer leads into the BIO's own buffer, so the text is copied out while the caller
  // still holds the BIO.
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string certificate_pem(X509* certificate) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) return {};
  return text_of(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return {};
  }
  return text_of(bio.get());
}

}  // namespace

TestAuthority::TestAuthority() {
  Key authority_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  if (!authority_key || !server_key) {
    error_ = "could not make a key";
    return;
  }
  // A null issuer together with the authority's own key makes this certificate self-signed. It has
  // to exist first, since the server certificate takes its issuer name and key identifier from it.
  Certificate authority = make_certificate(authority_key.get(), "Tamrix test authority", 1, nullptr,
                                           authority_key.get());
  Certificate server = authority ? make_certificate(server_key.get(), "127.0.0.1", 2,
                                                    authority.get(), authority_key.get())
                                 : nullptr;
  if (!server) {
    error_ = "could not make a certificate";
    return;
  }
  authority_pem_ = certificate_pem(authority.get());
  server_certificate_pem_ = certificate_pem(server.get());
  server_key_pem_ = key_pem(server_key.get());
  // A failure here can leave some of the texts filled in, so valid() decides whether they may be
  // used, not a single non-empty text.
  if (authority_pem_.empty() || server_certificate_pem_.empty() || server_key_pem_.empty()) {
    error_ = "could not write a certificate or key";
  }
}

}  // namespace tamrix::fakes
