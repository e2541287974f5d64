#pragma once

#include <QByteArrayView>
#include <QString>

#include <initializer_list>
#include <optional>

// How much memory this process may still take before the system refuses it or ends the
// process: the least of what the kernel counts as available, the room left under the address
// space and data limits (ulimit -v, ulimit -d), and the room left under the memory limit of the
// control group the process runs in and of every group above it (a container's limit), where a
// group's inactive page cache counts as room: the kernel gives it up before it refuses memory.
namespace SystemMemory {

enum class CgroupVersion { V1, V2 };

// Bytes, or nothing where the system does not say.
std::optional<qint64> available();
// All the memory this process could have, taken up or not, by the same limits: the system's
// memory, the address space and data limits, and the groups' memory limits.
std::optional<qint64> total();

// The pieces, each readable from files of a test's own.

// The value of a "Key:   1234 kB" line, as in /proc/meminfo and /proc/self/status, in bytes.
std::optional<qint64> kibibyteField(QByteArrayView text, QByteArrayView key);
// What is left of a limit after a use; nothing for no limit.
std::optional<qint64> roomUnder(std::optional<qint64> limit, std::optional<qint64> used);
// The path of this process's group in the hierarchy of that version, from /proc/self/cgroup.
std::optional<QString> cgroupPath(QByteArrayView procSelfCgroup, CgroupVersion version);
// The least room under the memory limits of the group at path and of the groups above it, in a
// hierarchy mounted at mount. A group whose folder the mount does not show (the mount of a
// container starts at its own group) counts with the groups that it does show.
std::optional<qint64> cgroupRoom(const QString &mount, const QString &path, CgroupVersion version);
// The least of the limits themselves of those groups, whatever they use.
std::optional<qint64> cgroupLimit(const QString &mount, const QString &path, CgroupVersion version);
std::optional<qint64> least(std::initializer_list<std::optional<qint64>> values);

} // namespace SystemMemory
