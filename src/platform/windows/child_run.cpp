#include "platform/windows/child_run.hpp"

#include "platform/windows/handle.hpp"

#include <cstdio>

namespace tarvik::platform {
namespace {

Handle open_null(DWORD access) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE handle = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// What is in the pipe now, read without waiting: the child may have passed the pipe on to a program
// that outlives it, so the end of the data cannot be awaited.
void drain(HANDLE pipe, std::string& out) {
    char buffer[8192];
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
            return;
        }
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) {
            return;
        }
        out.append(buffer, got);
    }
}

}  // namespace

std::expected<ChildExit, DWORD> run_and_wait(const std::filesystem::path& program, std::wstring command_line,
                                             bool capture_output, std::chrono::milliseconds limit) {
    Handle input = open_null(GENERIC_READ);
    Handle errors = open_null(GENERIC_WRITE);
    Handle read_end;
    Handle output;
    if (capture_output) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE reader = nullptr;
        HANDLE writer = nullptr;
        if (!CreatePipe(&reader, &writer, &inheritable, 0)) {
            return std::unexpected(GetLastError());
        }
        read_end.reset(reader);
        output.reset(writer);
        SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    } else {
        output = open_null(GENERIC_WRITE);
    }
    if (!input || !errors || !output) {
        return std::unexpected(GetLastError());
    }

    const HANDLE inherited[] = {input.get(), output.get(), errors.get()};
    auto attributes = InheritedHandles::make(inherited);
    if (!attributes) {
        return std::unexpected(attributes.error());
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = errors.get();
    startup.lpAttributeList = attributes->get();
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &process)) {
        return std::unexpected(GetLastError());
    }
    Handle child(process.hProcess);
    CloseHandle(process.hThread);
    // The child has its own copy of the write end now; ours would only keep the pipe open.
    output.reset();

    ChildExit result;
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    for (;;) {
        if (read_end) {
            drain(read_end.get(), result.output);
        }
        const ULONGLONG now = GetTickCount64();
        // Without output to collect there is nothing to do but wait; with it, look at the pipe often
        // enough that a child writing more than the pipe holds is never stalled for long.
        const DWORD slice =
            now >= deadline
                ? 0
                : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, read_end ? 10 : deadline - now));
        if (WaitForSingleObject(child.get(), slice) == WAIT_OBJECT_0) {
            break;
        }
        if (GetTickCount64() >= deadline) {
            TerminateProcess(child.get(), ERROR_TIMEOUT);
            WaitForSingleObject(child.get(), INFINITE);
            break;
        }
    }
    if (read_end) {
        drain(read_end.get(), result.output);
    }
    GetExitCodeProcess(child.get(), &result.exit_code);
    return result;
}

std::string exit_status_text(DWORD exit_code) {
    char text[32];
    if ((exit_code & 0x80000000U) != 0) {
        std::snprintf(text, sizeof text, "exit code: 0x%08X", static_cast<unsigned>(exit_code));
    } else {
        std::snprintf(text, sizeof text, "exit code: %u", static_cast<unsigned>(exit_code));
    }
    return text;
}

}  // namespace tarvik::platform
