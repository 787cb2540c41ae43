// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>

#include <openssl/ssl.h>

// The system's certificate authorities, for the broker's check when no file of them is
// given: OpenSSL's default paths, which SSL_CERT_FILE and SSL_CERT_DIR change; on Windows
// without those, the Windows root store, exported to OpenSSL.
namespace SystemStore {

// False when the store cannot be read (OpenSSL's error queue says why).
bool load(SSL_CTX *context);
// Where the store is, for the messages.
QString name();

} // namespace SystemStore
