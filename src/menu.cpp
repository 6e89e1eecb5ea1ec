// placeholder: menu module, being written
