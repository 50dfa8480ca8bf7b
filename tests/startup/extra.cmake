# Start-up reads packaged files through the package reader and installs the
# crash handler from the crash-dump library.
add_dependencies(${exe} quelmora breakpad)
