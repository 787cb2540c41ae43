// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/SystemStore.h"

#include <QRegularExpression>
#include <QStringList>

#include <openssl/x509.h>

// Points an OpenSSL context at the library's default certificate paths, and names that place for
// messages from the variables that can change it.
bool SystemStore::load(SSL_CTX *context)
{
    return SSL_CTX_set_default_verify_paths(context) == 1;
}

QString SystemStore::name()
{
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    const QString folder = qEnvironmentVariable("SSL_CERT_DIR");
    // The pattern needs one character, so an unset variable drops out before the join.
    if (!file.isEmpty() || !folder.isEmpty())
        return QStringList{file, folder}
            .filter(QRegularExpression(QStringLiteral(".")))
            .join(QStringLiteral(" and "));
    return QString::fromLocal8Bit(X509_get_default_cert_dir());
}
