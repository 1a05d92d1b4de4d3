/*
 * Copies the server's six addresses and client id, as they are at the call, over the default
 * settings; a secret set with requireClientSecret() is not carried over and needs handing on
 * separately.
 */
#pragma once

#include "core/network/google_settings.h"
#include "support/drive/loopback_google.h"

namespace korvane::test {

// The program's Google settings pointed at the loopback server.
inline GoogleServiceSettings loopbackSettings(const LoopbackGoogle &google)
{
    GoogleServiceSettings s = GoogleServiceSettings::defaults();
    s.authorizeUrl = google.authorizeUrl();
    s.tokenUrl = google.tokenUrl();
    s.userinfoUrl = google.userinfoUrl();
    s.driveApiUrl = google.driveApiUrl();
    s.driveUploadUrl = google.driveUploadUrl();
    s.reachabilityUrl = google.reachabilityUrl();
    s.clientId = google.clientId();
    return s;
}

} // namespace korvane::test
