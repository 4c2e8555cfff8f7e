namespace pianzhou { int film_search_placeholder = 0; }
