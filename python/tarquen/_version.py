# The project's version, as the top-level CMakeLists.txt declares it (a test holds them equal).
__version__ = "0.1.0"
