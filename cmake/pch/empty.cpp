// Owner of the libraries' precompiled header: nothing of its own.
