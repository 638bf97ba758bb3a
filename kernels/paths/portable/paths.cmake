# Any other machine's one path, plain C++ in the compiler's default for the target.
set(tarquenPathOptions_portable)
set(tarquenMachineSources)
