// The set-up's check that the emulated aarch64 run works as the tests need it: a program
// linked with the arm64 SDL2 runs under qemu and forks as the death tests do (a child that
// hangs means the emulated loader and libc do not belong together).

#include <SDL2/SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main()
{
    const pid_t child = fork();
    if (child == 0) {
        _exit(3);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 3) {
        return 1;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    std::printf("%d.%d.%d\n", v.major, v.minor, v.patch);
    return v.major == 2 ? 0 : 1;
}
