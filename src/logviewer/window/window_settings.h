// The settings file that keeps the window's sizes, and whether this process may use it: run as
// root, another user's folder or link on its path could make root read or overwrite a file of
// that user's choosing.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>
#include <string>

// Whether root may read and write `path`: every existing part of it, from "/" down, is owned by
// root, is not a link and is writable by root alone (a sticky folder such as /tmp only when the
// next part exists, so that nobody else can plant it). A missing file or folder is allowed below a
// folder that only root may write.
bool isRootsOwnPath(const std::string& path);

// The window's settings, or null when they are not to be touched: the sizes then take their
// defaults and nothing is written. Logs a WARNING line when it refuses.
std::unique_ptr<QSettings> openWindowSettings();
