// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/SystemStore.h"

#include <QRegularExpression>
#include <QStringList>

#include <windows.h>

#include <wincrypt.h>

#include <openssl/err.h>
#include <openssl/x509.h>

namespace {

// Fills an OpenSSL context with root certificates, from OpenSSL's default paths if either variable
// is set, else by copying the Windows root store. load() and name() ask the same question here, so
// the messages name the source that load() uses.
bool openSslPathsGiven()
{
    return !qEnvironmentVariableIsEmpty("SSL_CERT_FILE")
           || !qEnvironmentVariableIsEmpty("SSL_CERT_DIR");
}

} // namespace

bool SystemStore::load(SSL_CTX *context)
{
    if (openSslPathsGiven())
        return SSL_CTX_set_default_verify_paths(context) == 1;
    HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
    if (!store) {
        ERR_raise_data(ERR_LIB_SYS, int(::GetLastError()), "cannot open the Windows root store");
        return false;
    }
    X509_STORE *into = SSL_CTX_get_cert_store(context);
    // Each call frees the certificate passed to it, so the loop has none left to free when it
    // ends.
    for (PCCERT_CONTEXT certificate = ::CertEnumCertificatesInStore(store, nullptr); certificate;
         certificate = ::CertEnumCertificatesInStore(store, certificate)) {
        // d2i_X509() advances the pointer it is given, so it gets a copy.
        const unsigned char *bytes = certificate->pbCertEncoded;
        X509 *x509 = d2i_X509(nullptr, &bytes, long(certificate->cbCertEncoded));
        // A certificate OpenSSL cannot read, or one it holds already, is left out.
        if (x509)
            X509_STORE_add_cert(into, x509);
        // The store holds its own reference, so this one is released either way; null is allowed.
        X509_free(x509);
    }
    // Certificates left out may have queued errors, which a later OpenSSL call would seem to have
    // caused.
    ERR_clear_error();
    ::CertCloseStore(store, 0);
    return true;
}

QString SystemStore::name()
{
    if (openSslPathsGiven())
        return QStringList{qEnvironmentVariable("SSL_CERT_FILE"),
                           qEnvironmentVariable("SSL_CERT_DIR")}
            .filter(QRegularExpression(QStringLiteral(".")))
            .join(QStringLiteral(" and "));
    return QStringLiteral("the Windows root store");
}
