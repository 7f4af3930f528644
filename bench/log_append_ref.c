/* The reference for the log-pump figure: the plainest C doing the same job as the program's
 * pumps. It starts the same flooding child with two pipes, reads each on a thread of its own
 * with stdio's getline, and appends every line as one record "[tag] text\n" by open, write and
 * close, like the pumps (no UTF-8 check, no line-length bound).
 *
 *   bench_log_append_ref LOG_PATH PROGRAM [ARGS...]
 *
 * Prints "seconds <wall seconds from the start of the child to both streams landed>". */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

struct stream {
    const char* log_path;
    const char* tag;
    int fd;
};

static void* copy_stream(void* argument) {
    struct stream* s = argument;
    FILE* in = fdopen(s->fd, "r");
    char* line = NULL;
    size_t line_size = 0;
    char* record = NULL;
    size_t record_size = 0;
    size_t tag_length = strlen(s->tag);
    ssize_t length;
    while ((length = getline(&line, &line_size, in)) > 0) {
        if (line[length - 1] == '\n')
            --length;
        if (length > 0 && line[length - 1] == '\r')
            --length;
        size_t need = tag_length + 4 + (size_t)length;
        if (need > record_size) {
            record_size = need * 2;
            record = realloc(record, record_size);
        }
        record[0] = '[';
        memcpy(record + 1, s->tag, tag_length);
        memcpy(record + 1 + tag_length, "] ", 2);
        memcpy(record + 3 + tag_length, line, (size_t)length);
        record[3 + tag_length + (size_t)length] = '\n';
        int fd = open(s->log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            continue;
        size_t done = 0;
        while (done < need) {
            ssize_t n = write(fd, record + done, need - done);
            if (n <= 0)
                break;
            done += (size_t)n;
        }
        close(fd);
    }
    free(line);
    free(record);
    fclose(in);
    return NULL;
}

static double now_seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s LOG_PATH PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    double started = now_seconds();
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        perror("pipe2");
        return 1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t child;
    if (posix_spawn(&child, argv[2], &actions, NULL, argv + 2, environ) != 0) {
        perror("posix_spawn");
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    struct stream streams[2] = {{argv[1], "server", out[0]}, {argv[1], "server!", err[0]}};
    pthread_t threads[2];
    for (int i = 0; i < 2; ++i)
        pthread_create(&threads[i], NULL, copy_stream, &streams[i]);
    for (int i = 0; i < 2; ++i)
        pthread_join(threads[i], NULL);
    double ended = now_seconds();
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "the flooding child did not end cleanly\n");
        return 1;
    }
    printf("seconds %.6f\n", ended - started);
    return 0;
}
