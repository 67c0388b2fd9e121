// The files of a sandbox installation other than the logs: job results, certificates (with a
// private key that must never be collected), firewall configuration, a core directory with a
// small core file, and the remote client's job results.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "SandboxParts.h"

namespace tooling {
namespace sandbox {
namespace {

std::string jobFolder(const std::string& jobResults, long long job) {
    return jobResults + "/WY_JobResults/2/0/" + std::to_string(job);
}

bool writeJobResults(const std::string& jobResults, std::string& error) {
    for (long long job : SandboxFacts::jobIds()) {
        const std::string dir = jobFolder(jobResults, job);
        const std::string id = std::to_string(job);
        if (!writeText(dir + "/JobSummary.txt",
                       "Job Id: " + id + "\nStatus: Completed\nClient: client01\n", error) ||
            !writeText(dir + "/Attempts.txt", "Attempt 1 of job " + id + ": success\n", error))
            return false;
    }
    const std::string rman =
        "Recovery Manager: Release 19.0.0.0.0\n"
        "RMAN> backup database plus archivelog;\n"
        "Starting backup at 01-JAN-24\n"
        "channel ch1: starting full datafile backup set\n"
        "Finished backup at 01-JAN-24\n"
        "Recovery Manager complete.\n";
    const std::string restore =
        "Recovery Manager: Release 19.0.0.0.0\n"
        "RMAN> restore database;\n"
        "Starting restore at 02-JAN-24\n"
        "channel ch1: restoring datafile 00001\n"
        "Finished restore at 02-JAN-24\n"
        "Recovery Manager complete.\n";
    // Job 1004 has no result file: the host's job results service makes it when asked.
    if (!writeText(jobFolder(jobResults, SandboxFacts::kBackupJob) + "/backup.out", rman, error) ||
        !writeText(jobFolder(jobResults, SandboxFacts::kRestoreJob) + "/restore.out", restore,
                   error))
        return false;
    // Leftovers of earlier requests: the job-results archive excludes these by name.
    return writeText(jobResults + "/support_1700000000/stale.txt", "old staging file\n", error) &&
           writeText(jobResults + "/sendLogFiles_1700000000/stale.txt", "old bundle\n", error);
}

bool writeCertificates(const std::string& base, std::string& error) {
    const std::string certs = base + "/certificates";
    const std::string cert =
        "-----BEGIN CERTIFICATE-----\n"
        "MIIBszCCAVmgAwIBAgIUSANDBOXCERTIFICATEONLYxMA0GCSqGSIb3DQEBCwUAMBkx\n"
        "FzAVBgNVBAMMDmNsaWVudDAxLnNhbmRib3gwHhcNMjQwMTAxMDAwMDAwWhcNMzQw\n"
        "-----END CERTIFICATE-----\n";
    const std::string key = std::string(
                                "-----BEGIN PRIVATE KEY-----\n"
                                "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQ") +
                            SandboxFacts::kPrivateKeyMarker + "\n-----END PRIVATE KEY-----\n";
    if (!writeText(certs + "/client.crt", cert, error) ||
        !writeText(certs + "/ca.crt", cert, error) ||
        !writeText(certs + "/" + SandboxFacts::kPrivateKeyName, key, error))
        return false;
    if (::chmod((certs + "/" + SandboxFacts::kPrivateKeyName).c_str(), 0600) != 0) {
        error = "cannot restrict the private key's mode: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

bool writeFirewallConfig(const std::string& base, std::string& error) {
    return writeText(base + "/FwConfig.txt", "[outgoing]\nhubmaster01.example.test:8403\n",
                     error) &&
           writeText(base + "/FwConfigLocal.txt", "[options]\ntunnel_port=8403\n", error) &&
           writeText(base + "/FwConfigInstall.txt", "[install]\nport=8403\n", error);
}

// Appends a little-endian integer of n bytes.
void putLe(std::string& out, uint64_t value, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// An ELF64 header of type "core" followed by padding, so that "file" names it a core file.
std::string fakeCoreFile() {
    std::string core = {'\x7f', 'E', 'L', 'F', 2, 1, 1, 0};
    core.resize(16, '\0');
    putLe(core, 4, 2);   // e_type: core
    putLe(core, 62, 2);  // e_machine: x86-64
    putLe(core, 1, 4);   // e_version
    putLe(core, 0, 8);   // e_entry
    putLe(core, 0, 8);   // e_phoff
    putLe(core, 0, 8);   // e_shoff
    putLe(core, 0, 4);   // e_flags
    putLe(core, 64, 2);  // e_ehsize
    putLe(core, 56, 2);  // e_phentsize
    putLe(core, 0, 2);   // e_phnum
    putLe(core, 64, 2);  // e_shentsize
    putLe(core, 0, 2);   // e_shnum
    putLe(core, 0, 2);   // e_shstrndx
    core.resize(8192, '\0');
    return core;
}

bool writeRemoteClient(const Layout& l, std::string& error) {
    const std::string dir = jobFolder(l.remoteClient + "/jobResults", 1001);
    return writeText(dir + "/JobSummary.txt", "Job Id: 1001\nClient: client07\n", error);
}

}  // namespace

bool writeInstallationFiles(const Layout& l, std::string& error) {
    for (const std::string& dir : {l.home, l.base, l.base + "/Temp", l.temp, l.cores, l.jobResults,
                                   l.root + "/ddb/store1"}) {
        if (!makeDirs(dir, error)) return false;
    }
    return writeJobResults(l.jobResults, error) && writeCertificates(l.base, error) &&
           writeFirewallConfig(l.base, error) &&
           writeText(l.cores + "/core.4242", fakeCoreFile(), error) && writeRemoteClient(l, error);
}

}  // namespace sandbox
}  // namespace tooling
